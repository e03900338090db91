# What each build target needs on a Debian 12 machine, installed when missing.
# Sourced by scripts/test.sh and scripts/demo.sh; defines install_for and install_missing.
#
#   install_for PRESET...   what those presets need (the base, then each one's own)
#   install_missing         what every preset needs

# --- The table: one line per preset, the packages it adds to the base ---------------------------
# A package named NAME:i386 brings in the i386 architecture; "locale:NAME" generates a locale.
readonly install_base="cmake ninja-build g++ libgtest-dev libgmock-dev googletest mingw-w64-tools binutils-mingw-w64-i686"
declare -A install_needs=(
  [native]=""
  [native-asan]=""
  [native-release]=""
  # Wine runs the tests; its code page 932 runs need the Japanese locale (see below).
  # With win32 the test command also builds the release package twice: widl runs under faketime.
  [win32]="g++-mingw-w64-i686 wine wine32:i386 locale:ja_JP.UTF-8 faketime"
  [win64]="g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 wine32:i386 locale:ja_JP.UTF-8 faketime"  # and the 32-bit DLLs, for the side-by-side tests
  [native-clang]="clang"
  [native-tsan]=""
  # libFuzzer and clang's sanitizer runtimes
  [native-fuzz]="clang libclang-rt-14-dev"
  # More presets and steps add their lines here, for example:
  #   [clang]="clang libclang-rt-14-dev"   (fuzz, tsan and clang presets)
  #   [package]="faketime zip"             (the release package)
  #   [bench]="gnuplot"                    (the benchmark plots)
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
generate_locale() {
  local name=$1 lower
  lower=$(printf '%s' "$name" | tr 'A-Z' 'a-z' | sed 's/utf-8$/utf8/')
  locale -a 2>/dev/null | tr 'A-Z' 'a-z' | grep -qx "$lower" && return 0
  say "generating the locale $name"
  installed locales || install_packages locales || return 1
  if grep -q "^# *$name UTF-8" /etc/locale.gen 2>/dev/null; then
    as_root sed -i "s/^# *\($name UTF-8\)/\1/" /etc/locale.gen || return 1
  elif ! grep -q "^$name UTF-8" /etc/locale.gen 2>/dev/null; then
    echo "$name UTF-8" | as_root tee -a /etc/locale.gen >/dev/null || return 1
  fi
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
  local packages=($install_base) locales=() preset item
  for preset in "$@"; do
    if [ -z "${install_needs[$preset]+known}" ]; then
      echo "$(basename "$0"): no install line for preset '$preset'; installing the base only for it" >&2
      continue
    fi
    for item in ${install_needs[$preset]}; do
      case "$item" in
        locale:*) locales+=("${item#locale:}") ;;
        *) packages+=("$item") ;;
      esac
    done
  done
  install_packages "${packages[@]}" || return 1
  for item in "${locales[@]}"; do
    generate_locale "$item" || return 1
  done
}

install_missing() {
  install_for "${!install_needs[@]}"
}
