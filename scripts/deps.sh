#!/usr/bin/env bash
# Installs the Debian 12 packages that tessera needs, where they are missing.  Needs root
# (or sudo) only when something is missing.
#   deps.sh run     building and running the programs
#   deps.sh test    that, and what the tests and the packaging need
#   deps.sh bench   what the end-to-end benchmark script measures with
#   deps.sh         all of them, and clang for the fuzzing targets
set -euo pipefail

# Qt6Gui's CMake configuration looks for xkbcommon's headers, which qt6-base-dev does not
# bring, and says "Could NOT find XKB" on every configure without libxkbcommon-dev.
run=(
  build-essential cmake ninja-build pkg-config
  libxml2-dev libcli11-dev qt6-base-dev libgl-dev qt6-tools-dev qt6-l10n-tools
  libxkbcommon-dev libqt6svg6 qt6-translations-l10n
)
test=(
  "${run[@]}" git
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils desktop-file-utils appstream
  strace man-db lintian reuse python3 jq
  python3-dev pybind11-dev python3-pytest python3-distributed
)
bench=(bc time)
fuzz=(clang libclang-rt-14-dev)

case "${1:-all}" in
  run) packages=("${run[@]}") ;;
  test) packages=("${test[@]}") ;;
  bench) packages=("${bench[@]}") ;;
  all) packages=("${test[@]}" "${bench[@]}" "${fuzz[@]}") ;;
  *) echo "usage: $0 [run|test|bench]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
elif command -v sudo >/dev/null; then
  sudo apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Run as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
