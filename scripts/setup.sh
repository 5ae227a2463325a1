#!/usr/bin/env bash
# Installs everything that building, testing, the demo and the benchmarks need.
# Idempotent: quiet and quick when everything is there already.
set -euo pipefail

PACKAGES=(
  cmake g++ make googletest libgtest-dev
  mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine64 wine32:i386 fonts-wine xvfb imagemagick
  python3-pyftpdlib python3-pytest python3-pytest-xdist
  nsis zip unzip vsftpd curl lftp clang python3-markdown
  iproute2 vde2 tinyproxy-bin
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  NEED_UPDATE=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ] || [ -n "${NEED_UPDATE:-}" ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Another checkout's setup may hold the package manager's lock: wait for it.
  APT=(apt-get -o DPkg::Lock::Timeout=1200)
  $SUDO "${APT[@]}" update -qq
  $SUDO "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

  # vsftpd is a test fixture only: the system service that installing it may
  # have started is stopped and disabled again (a listener on every address's
  # port 21 would keep the tests' servers off loopback). A vsftpd that was
  # there before is someone else's and is left alone.
  if [[ " ${missing[*]} " == *" vsftpd "* ]]; then
    if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
      $SUDO systemctl disable --now vsftpd >/dev/null 2>&1 || true
    elif [ -x /etc/init.d/vsftpd ]; then
      $SUDO /etc/init.d/vsftpd stop >/dev/null 2>&1 || true
    fi
  fi
fi
exit 0
