# Sourced by the setup scripts. apt_install PACKAGE... installs with apt-get, on Debian, those
# of the packages that are not installed yet: as root itself, otherwise through sudo. It says
# what it installs on standard error, and so do apt-get's errors; the caller's standard output
# stays the caller's.
apt_install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
      echo "Missing: ${missing[*]}; install them as root (apt-get install), or install sudo" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq >&2
  # Through env: sudo would drop a variable set in front of it.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
