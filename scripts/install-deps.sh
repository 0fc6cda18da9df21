#!/usr/bin/env bash
# Installs the Debian packages the build, the panel and the tests need, and only those missing.
#   --bench        also what the benchmark table compares against (redis-server and its tools), and
#                  the profilers its figures were looked into with (perf, heaptrack)
#   --flightgear   also Debian's FlightGear (about 2 GB), for tests/sources/flightgear_real.sh only
set -euo pipefail
packages=(
  cmake make g++ pkg-config
  libgtest-dev librapidcheck-dev
  libsdl2-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libegl1 libegl-mesa0
  libcairo2-dev libpng-dev fonts-dejavu-core
  xvfb xauth xdotool x11-xserver-utils locales imagemagick python3
  mingw-w64 wine wine64
  nsis
  clang-14 libclang-rt-14-dev
  dpkg-dev help2man lintian mmdebstrap
  libboost-dev nlohmann-json3-dev python3 chromium
  libmosquitto-dev mosquitto mosquitto-clients libsqlite3-dev sqlite3 libjs-dygraphs
  rabbitmq-server
  mount procps iproute2
  libqrencode-dev zbar-tools
  libavahi-client-dev avahi-daemon avahi-utils dbus
  netbase nfs-kernel-server
)
for option in "$@"; do
  case $option in
    --bench) packages+=(redis-server redis-tools linux-perf heaptrack) ;;
    --flightgear) packages+=(flightgear) ;;
    *) echo "install-deps.sh: unknown option $option (--bench, --flightgear)" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The MQTT tests start a RabbitMQ node of their own on ports of their own: the system's service, which
# installing the package starts where systemd runs, is not used by them. Stopped and disabled when this
# script installed it (one that was there before is left as it was).
if [[ " ${missing[*]} " == *" rabbitmq-server "* ]] && command -v systemctl >/dev/null &&
   systemctl is-active --quiet rabbitmq-server 2>/dev/null; then
  $sudo systemctl disable --now rabbitmq-server || true
fi
