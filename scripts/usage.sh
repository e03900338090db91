# shellcheck shell=bash
# Sourced by the scripts that answer --help: usage prints the comment at the top of the script
# that calls it, from its second line up to its first line of code.
usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[1]}"
}
