#!/usr/bin/env bash
# Installs everything that building, testing, the demo and the benchmarks need.
# Idempotent: quiet and quick when everything is there already.
set -euo pipefail

PACKAGES=(
  cmake g++ make googletest libgtest-dev
  mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine64 wine32:i386 fonts-wine xvfb imagemagick
  python3-pyftpdlib python3-pytest python3-pytest-xdist
  nsis zip unzip vsftpd curl lftp clang python3-markdown openssl python3-openssl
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

# proftpd and pure-ftpd are test servers too, but Debian lets only one FTP
# server package be installed (vsftpd is). Their packages are fetched and
# unpacked in the build folder instead: no install, no maintainer scripts,
# nothing outside the build folder. Only the libraries they link are
# installed, when missing.
SERVERS="${VARNEL_BUILD:-$PWD/build}/servers"
SERVER_DEBS=(proftpd-core pure-ftpd pure-ftpd-common)
mkdir -p "$SERVERS"
exec 9>"$SERVERS/.lock"
flock 9
if [ ! -e "$SERVERS/root/.unpacked" ]; then
  echo "setup: unpacking ${SERVER_DEBS[*]} in $SERVERS"
  rm -rf "$SERVERS/debs" "$SERVERS/root"
  mkdir -p "$SERVERS/debs" "$SERVERS/root"
  # The download runs as root in a folder apt's own user may not reach.
  download() {
    (cd "$SERVERS/debs" && apt-get -qq -o APT::Sandbox::User=root download "${SERVER_DEBS[@]}")
  }
  if ! download 2>/dev/null; then
    $SUDO apt-get -o DPkg::Lock::Timeout=1200 update -qq
    download
  fi
  for deb in "$SERVERS"/debs/*.deb; do
    dpkg-deb -x "$deb" "$SERVERS/root"
  done
  touch "$SERVERS/root/.unpacked"
fi

# The libraries named in the packages' dependencies (first of alternatives,
# versions dropped), for the packages' own architecture or for all.
libs=()
for deb in "$SERVERS"/debs/*.deb; do
  arch=$(dpkg-deb -f "$deb" Architecture)
  [ "$arch" = all ] && arch=$(dpkg --print-architecture)
  for p in $(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/[[:space:]]//g' | grep '^lib'); do
    if ! dpkg-query -W -f='${Status} ${Architecture}\n' "$p" 2>/dev/null |
         grep -Eq "^install ok installed ($arch|all)$"; then
      libs+=("$p:$arch")
    fi
  done
done
if [ "${#libs[@]}" -gt 0 ]; then
  echo "setup: installing ${libs[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=1200 install -y -qq --no-install-recommends "${libs[@]}" >/dev/null
fi
exit 0
