# What the project's two commands need on a Debian 12 machine, installed when missing.
# Sourced by scripts/test.sh and scripts/demo.sh; defines install_missing.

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

install_missing() {
  local wanted=(
    cmake ninja-build g++ googletest libgtest-dev libgmock-dev
    g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-tools
    wine wine32:i386 locales
  )
  local missing=() pkg
  for pkg in "${wanted[@]}"; do
    installed "$pkg" || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    say "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Wine for 32-bit programs comes from the i386 architecture.
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      as_root dpkg --add-architecture i386 || return 1
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q || return 1
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" \
      </dev/null || return 1
  fi

  # Wine takes ANSI code page 932 from LC_ALL=ja_JP.UTF-8 whether or not the locale exists, but
  # converts Unix file names with the locale's character set: without the generated locale a
  # non-ASCII file name cannot be opened. So the locale is generated.
  if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
    say "generating the locale ja_JP.UTF-8"
    if grep -q '^# *ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
      as_root sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen || return 1
    elif ! grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
      echo 'ja_JP.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null || return 1
    fi
    as_root locale-gen || return 1
  fi
}

