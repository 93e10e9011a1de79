#!/usr/bin/env bash
# Builds every test with AddressSanitizer into build/asan and runs them (the slow ones that start the real
# server excepted). Not part of CI: a second full build. Arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build/asan Debug -DCMAKE_CXX_FLAGS="-fsanitize=address -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address"
cd "$root/build/asan"
export QT_QPA_PLATFORM=offscreen
# Leaks are not looked for: libraries the tests load keep theirs until exit. Frame-rate tests may fall short
# under the sanitizer's slowdown.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
jobs=$(( $(nproc) / 2 )); [ "$jobs" -ge 2 ] || jobs=2
ctest --output-on-failure -j "${TAVO_TEST_JOBS:-$jobs}" --timeout 600 -LE slow "$@"
