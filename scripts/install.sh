# shellcheck shell=bash
# What each build target needs on a Debian 12 machine, installed when missing.
# Sourced by scripts/test.sh and scripts/demo.sh, never run; defines install_for and
# install_missing:
#
#   install_for PRESET...   what those presets (or steps) need: the base, then each one's own,
#                           in one apt-get run, then the locales they need
#   install_missing         what every preset and step needs

# --- The table: one line per preset or step, the packages it adds to the base ------------------
# A package named NAME:i386 brings in the i386 architecture; "locale:NAME" generates a locale.
#
# The base is what every preset builds with. Each deliverable carries its type library and its
# resources on both targets, so the native build needs two mingw-w64 tools as well: widl
# (mingw-w64-tools) and windres (binutils-mingw-w64-i686). windres runs the C preprocessor over
# the .rc files, which include the Windows resource header winresrc.h: that takes the mingw-w64
# C compiler (gcc-mingw-w64-i686-posix, which brings the Windows headers, mingw-w64-i686-dev),
# since the system's gcc has no Windows headers. Its posix variant is the one the win32 target
# compiles with, so the two rows share it.
readonly install_base="cmake ninja-build g++ libgtest-dev libgmock-dev googletest mingw-w64-tools binutils-mingw-w64-i686 gcc-mingw-w64-i686-posix"
declare -A install_needs=(
  [native]=""
  [native-asan]=""
  [native-release]=""
  # The C++ cross compiler (the posix variant only: cmake/toolchain-mingw-w64.cmake uses it),
  # Wine to run the tests, the Japanese locale for their code page 932 runs (see
  # generate_locales). With win32 the test command also builds the release package twice: widl
  # runs under faketime.
  [win32]="g++-mingw-w64-i686-posix wine wine32:i386 locale:ja_JP.UTF-8 faketime"
  # The same for x86-64 (its windres and the C compiler windres preprocesses with), Wine's 64-bit
  # side, and the 32-bit compiler and Wine as well, for the side-by-side registration tests.
  [win64]="g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 g++-mingw-w64-i686-posix wine wine64 wine32:i386 locale:ja_JP.UTF-8 faketime"
  [native-clang]="clang"
  [native-tsan]=""
  # libFuzzer and clang's sanitizer runtimes
  [native-fuzz]="clang libclang-rt-14-dev"
  # Steps of the test command besides the presets: the layout check (scripts/check-format) and
  # the scripts' check (scripts/check-scripts); git lists the files each checks (a clone made
  # elsewhere and copied in, or a root without git, has none of its own).
  [check-format]="clang-format git"
  [check-scripts]="shellcheck git"
  # The release package's step (with win32 and win64): wixl builds the installers, msitools'
  # msibuild sets their package code and msiinfo reads their tables, faketime dates them.
  [package]="wixl msitools faketime"
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "$(basename "$0"): '$*' needs root (and sudo is missing)" >&2
    return 1
  fi
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Wine takes ANSI code page 932 from LC_ALL=ja_JP.UTF-8 whether or not the locale exists, but
# converts Unix file names with the locale's character set: without the generated locale a
# non-ASCII file name cannot be opened. So the locale is generated.

# locale_missing NAME: NAME (e.g. ja_JP.UTF-8) is not among the generated locales.
locale_missing() {
  local lower
  lower=$(printf '%s' "$1" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8$/utf8/')
  ! locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | grep -qx "$lower"
}

# generate_locales NAME...: enables each in /etc/locale.gen, then runs locale-gen once. The
# locales package is installed already (install_for asks for it with the other packages).
generate_locales() {
  local name
  [ $# -gt 0 ] || return 0
  say "generating the locales: $*"
  for name in "$@"; do
    if grep -q "^# *$name UTF-8" /etc/locale.gen 2>/dev/null; then
      as_root sed -i "s/^# *\($name UTF-8\)/\1/" /etc/locale.gen || return 1
    elif ! grep -q "^$name UTF-8" /etc/locale.gen 2>/dev/null; then
      echo "$name UTF-8" | as_root tee -a /etc/locale.gen >/dev/null || return 1
    fi
  done
  as_root locale-gen || return 1
}

install_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    installed "$pkg" || missing+=("$pkg")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  say "installing: ${missing[*]}"
  # 32-bit packages come from the i386 architecture.
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    say "adding the i386 architecture"
    as_root dpkg --add-architecture i386 || return 1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q || return 1
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" \
    </dev/null || return 1
}

install_for() {
  local packages locales=() preset item
  read -r -a packages <<<"$install_base"
  for preset in "$@"; do
    if [ -z "${install_needs[$preset]+known}" ]; then
      echo "$(basename "$0"): no install line for preset '$preset'; installing the base only for it" >&2
      continue
    fi
    for item in ${install_needs[$preset]}; do
      case "$item" in
        locale:*) locale_missing "${item#locale:}" && locales+=("${item#locale:}") ;;
        *) packages+=("$item") ;;
      esac
    done
  done
  [ ${#locales[@]} -eq 0 ] || packages+=(locales)
  # Each package once, each locale once, however many presets name it.
  mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')
  [ ${#locales[@]} -eq 0 ] || mapfile -t locales < <(printf '%s\n' "${locales[@]}" | awk '!seen[$0]++')
  install_packages "${packages[@]}" || return 1
  generate_locales "${locales[@]}" || return 1
}

install_missing() {
  install_for "${!install_needs[@]}"
}

# Run rather than sourced: it installs nothing, and says what it is for.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
  case "${1:-}" in -h | --help) exit 0 ;; *) exit 2 ;; esac
fi
