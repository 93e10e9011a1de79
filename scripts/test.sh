#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero when anything fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build/test Debug -DTAVO_BUILD_BENCH=ON -DTAVO_WERROR=ON
# Optimised code warns where Debug code does not (inlining): the libraries and the two programs in Release too,
# warnings as errors in both.
"$root/scripts/build.sh" build/test-release Release -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_BENCH=OFF -DTAVO_WERROR=ON
# Clang's thread-safety analysis over server/, parsed only (minutes, no second build).
"$root/scripts/thread-safety.sh" build/test
cd "$root/build/test"
export QT_QPA_PLATFORM=offscreen
# Half the cores: timing-sensitive tests (frame rates, reconnects) stay honest when the machine is busy.
jobs=$(( $(nproc) / 2 )); [ "$jobs" -ge 2 ] || jobs=2
# Slow tests drive real programs on real time; one that loses a race with a loaded machine gets two more runs.
ctest --output-on-failure -j "${TAVO_TEST_JOBS:-$jobs}" --timeout 300 --repeat until-pass:3 "$@"
