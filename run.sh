#!/usr/bin/env bash
# One entry point for a fresh Debian machine: installs what is missing, then builds and runs.
#   ./run.sh demo [demo options]   render the demo picture
#   ./run.sh test                  build and run every test (the command CI runs)
#   ./run.sh asan                  the tests under AddressSanitizer + UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libpng-dev pkg-config)

install_missing() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  command -v apt-get >/dev/null || { echo "run.sh: please install: ${missing[*]}" >&2; exit 1; }
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "run.sh: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

command="${1:-test}"
shift || true
case "$command" in
  test | asan)
    install_missing "${packages[@]}"
    preset=release
    [ "$command" = asan ] && preset=asan
    cmake --workflow --preset "$preset"
    ;;
  demo)
    install_missing "${packages[@]}"
    cmake --preset release >/dev/null
    cmake --build --preset release --target texture_demo
    ./build/release/examples/texture_demo "$@"
    ;;
  *)
    echo "usage: ./run.sh demo [options] | test | asan" >&2
    exit 2
    ;;
esac
