#!/usr/bin/env bash
# Installs what is missing, builds an optimised server and runs it in the foreground, its user data in the
# checkout's data/ (TAVO_DATA_DIR for another folder), whatever the current folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build/release Release -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_BENCH=OFF
data="${TAVO_DATA_DIR:-$root/data}"
mkdir -p "$data"
cd "$data"
export TAVOSUITE_USER_DIR="${TAVOSUITE_USER_DIR:-$data}"
export TAVOSUITE_ASSETS_DIR="${TAVOSUITE_ASSETS_DIR:-$root/assets}"
export TAVOSUITE_RUNTIME_DIR="${TAVOSUITE_RUNTIME_DIR:-$root/build/release/bin}"
exec "$root/build/release/bin/scenovaxServer-runner"
