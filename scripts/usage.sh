# shellcheck shell=bash
# Sourced by the scripts that answer --help: usage prints the comment at the top of the script
# being run, from its second line up to its first line of code; take_arguments is their one loop
# over the command line.
usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[-1]}"
}

# take_arguments NAME [OPTION...] -- ARGUMENT...
# Reads the command line before the script does anything: --help (or -h) prints the usage and
# exits 0; an option that is not among the OPTIONs listed is refused, named, with the usage on
# standard error (exit 2); the OPTIONs listed and every other argument go, in order, to the array
# NAME. After "--" every argument is taken as it is.
take_arguments() {
  local -n taken=$1
  shift
  local known=() argument options=1
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    known+=("$1")
    shift
  done
  shift
  taken=()
  for argument in "$@"; do
    case "$options:$argument" in
      1:--) options=0 ;;
      1:-h | 1:--help) usage; exit 0 ;;
      1:-*)
        if [ ${#known[@]} -gt 0 ] && printf '%s\n' "${known[@]}" | grep -qxF -- "$argument"; then
          taken+=("$argument")
        else
          echo "$(basename "${BASH_SOURCE[-1]}"): unknown option '$argument'" >&2
          usage >&2
          exit 2
        fi
        ;;
      *) taken+=("$argument") ;;
    esac
  done
}
