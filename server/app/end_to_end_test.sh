#!/usr/bin/env bash
# Starts the real server on free ports in a scratch folder, checks the start line, the 404 of an unknown API path
# and the start page over HTTP and HTTPS, then stops it with SIGTERM and expects exit status 0.
# Matches read a captured answer, not a pipe: grep -q leaving a pipe early fails its writer under pipefail.
set -euo pipefail
binary="$1"
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; rm -rf "$work"' EXIT
trap 'echo "failed at line $LINENO; the server wrote:"; cat "$work/out.log"' ERR
source "$(dirname "${BASH_SOURCE[0]}")/test_ports.sh"
http_port="$(free_port)"; https_port="$(free_port "$http_port")"
cd "$work"
HTTP_HOST=127.0.0.1 HTTP_PORT="$http_port" HTTP_SSL_PORT="$https_port" TAVOSUITE_USER_DIR="$work" XDG_CONFIG_HOME="$work/config" TAVOSUITE_MDNS_ENABLED=false \
  "$binary" >"$work/out.log" 2>&1 &
pid=$!
for _ in $(seq 100); do
  grep -q "started in" "$work/out.log" && break
  sleep 0.1
done
grep -E "TavoSuite [0-9.]+ (debug|release) started in [0-9]+\.[0-9]{3}s\. Listening on: http://127\.0\.0\.1:$http_port and https://127\.0\.0\.1:$https_port$" "$work/out.log"
test "$(curl -s -o /dev/null -w '%{http_code} %{size_download}' "http://127.0.0.1:$http_port/api/anything")" = "404 0"
grep -q TavoSuite <<<"$(curl -sf "http://127.0.0.1:$http_port/")"
grep -q TavoSuite <<<"$(curl -sfk "https://127.0.0.1:$https_port/some/page")"
test "$(curl -s "http://127.0.0.1:$http_port/api/system/db")" = "18"
metrics="$(curl -sf "http://127.0.0.1:$http_port/q/metrics")"
for name in poseEstimationQueue poseEstimationWorkers poseEstimationSkipped "prediction;type=POSE_MULTI"; do
  grep -q "\"$name\"" <<<"$metrics"
done
grep -q '"poseEstimationMaxWorkers":1.0' <<<"$metrics"
for name in audioClassificationQueue audioClassificationWorkers audioClassificationSkipped \
            "prediction;type=AUDIO_CLASSIFICATION"; do
  grep -q "\"$name\"" <<<"$metrics"
done
grep -q '"audioClassificationMaxWorkers":1.0' <<<"$metrics"
prometheus="$(curl -sf "http://127.0.0.1:$http_port/q/metrics/prometheus")"
for name in poseEstimationQueue poseEstimationWorkers poseEstimationMaxWorkers poseEstimationSkipped prediction; do
  grep -q "^$name" <<<"$prometheus"
done
kill -TERM "$pid"
wait "$pid"
echo "stopped with status $?"
