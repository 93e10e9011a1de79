#!/usr/bin/env bash
# Builds every test with a sanitizer and runs them (the slow ones that start the real server excepted). Not part
# of CI: a second full build. Usage: scripts/sanitize.sh [address|thread] [ctest arguments...]; address (into
# build/asan) when the first argument names no mode, thread into build/tsan.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode=address
if [ "${1:-}" = address ] || [ "${1:-}" = thread ]; then mode="$1"; shift; fi
"$root/scripts/setup.sh"
if [ "$mode" = thread ]; then
  dir=build/tsan
  "$root/scripts/build.sh" "$dir" Debug -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
else
  dir=build/asan
  "$root/scripts/build.sh" "$dir" Debug -DCMAKE_CXX_FLAGS="-fsanitize=address -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address"
fi
cd "$root/$dir"
export QT_QPA_PLATFORM=offscreen
# Leaks are not looked for: libraries the tests load keep theirs until exit. Frame-rate tests may fall short
# under the sanitizer's slowdown. A data race fails the test that shows it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan_suppressions.txt}"
jobs=$(( $(nproc) / 2 )); [ "$jobs" -ge 2 ] || jobs=2
ctest --output-on-failure -j "${TAVO_TEST_JOBS:-$jobs}" --timeout 600 -LE slow "$@"
