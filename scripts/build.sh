#!/usr/bin/env bash
# Configures and builds one build folder. Usage: scripts/build.sh <folder> <build type> [cmake options...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"; type="$2"; shift 2
# ccache hits across clones (CI builds a fresh clone in another folder) need relative paths in compile lines.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
# The shared precompiled headers are cached only with pch_defines and time_macros.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
jobs="${TAVO_JOBS:-$(nproc)}"
# A full Debug build with tests and benches takes about 13 GB; a full disk shows up later as odd compiler and
# linker crashes, so say it first.
mkdir -p "$root/$dir"
free_kb=$(df -Pk "$root/$dir" | awk 'NR == 2 { print $4 }')
if [ -n "$free_kb" ] && [ "$free_kb" -lt $((14 * 1024 * 1024)) ]; then
  echo "warning: only $((free_kb / 1024 / 1024)) GB free for $dir; a Debug build with tests and benches needs about 13 GB" >&2
fi
cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
cmake --build "$root/$dir" -j "$jobs"
