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
cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
cmake --build "$root/$dir" -j "$jobs"
