#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang, libFuzzer and AddressSanitizer into build/fuzz and runs each for
# the given seconds (default 180). The fuzzers are not part of CI (a test build replays their seeds, fuzz/); findings
# are left as crash-* files in build/fuzz/findings.
# Usage: scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-180}"
shift || true
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  sudo_cmd=""; [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq clang libclang-rt-dev
fi
"$root/scripts/setup.sh"
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(json_reader_fuzz auth_challenge_fuzz properties_fuzz mjpeg_stream_fuzz http_response_fuzz visca_reply_fuzz
    atem_event_fuzz vmix_state_fuzz obs_message_fuzz roland_reply_fuzz sony_cgi_fuzz canon_line_fuzz
    panasonic_reply_fuzz sony_discovery_fuzz mdns_message_fuzz obsbot_reply_fuzz calibration_file_fuzz
    unreal_reply_fuzz http_route_fuzz preview_header_fuzz preset_body_fuzz query_text_fuzz server_console_fuzz
    update_feed_fuzz failure_text_fuzz)
fi
export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DTAVO_FUZZ=ON -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_BENCH=OFF \
  -DTAVO_BUILD_LAUNCHER=ON >/dev/null
cmake --build "$root/build/fuzz" -j "${TAVO_JOBS:-$(nproc)}" --target "${targets[@]}"
out="$root/build/fuzz/findings"
mkdir -p "$out"
status=0
for target in "${targets[@]}"; do
  corpus="$root/build/fuzz/corpus/$target"
  mkdir -p "$corpus"
  [ -d "$root/fuzz/seeds/$target" ] && cp -n "$root/fuzz/seeds/$target"/* "$corpus"/ 2>/dev/null || true
  echo "== $target for ${seconds}s"
  if ! "$root/build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$out/$target-" -print_final_stats=1 "$corpus" 2>"$out/$target.log"; then
    echo "$target found something: see $out/$target.log"
    status=1
  fi
  grep -E "^stat::number_of_executed_units|^Done" "$out/$target.log" || true
done
exit $status
