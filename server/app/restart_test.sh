#!/usr/bin/env bash
# Runs the real server three times in one scratch folder: a clean first start that enables a dummy input, a start
# after kill -9 (which must see the crash and enable the input again), and a start after an orderly stop through
# POST /api/system/shutdown (which must see a clean stop).
set -euo pipefail
binary="$1"
work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/test_ports.sh"
cd "$work"

start() {
  local log="$1"
  http_port="$(free_port)"; https_port="$(free_port "$http_port")"
  HTTP_HOST=127.0.0.1 HTTP_PORT="$http_port" HTTP_SSL_PORT="$https_port" TAVOSUITE_USER_DIR="$work" TAVOSUITE_MDNS_ENABLED=false \
    XDG_CONFIG_HOME="$work/config" "$binary" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    grep -q "started in" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "server did not start:"; cat "$log"; return 1
}

api() { curl -s -f -X "$1" "http://127.0.0.1:$http_port/api$2" ${3:+-H 'Content-Type: application/json' -d "$3"}; }

start first.log
grep -q "No active project found, creating a new one" first.log
id="$(api POST /devices/add | python3 -c 'import json, sys; print(json.load(sys.stdin)["id"])')"
api POST "/devices/$id/add" '["INPUT_DUMMY"]' >/dev/null
api POST "/devices/$id/INPUT_DUMMY/enable" >/dev/null
kill -9 "$pid"; wait "$pid" 2>/dev/null || true

start second.log
grep -q "Recalled active project: Unnamed project" second.log
grep -q "Last shutdown was not graceful, likely a crash happened." second.log
grep -q "Re-enabled component .* for device" second.log
test "$(curl -s -o /dev/null -w '%{http_code}' -X POST "http://127.0.0.1:$http_port/api/system/shutdown")" = "204"
wait "$pid"
echo "orderly stop with status $?"
grep -q "Gracefully shutting down." second.log

start third.log
grep -q "Last shutdown was graceful." third.log
kill -TERM "$pid"
wait "$pid"
pid=""
test "$(ls "$work"/db_*.zip | wc -l)" -ge 1
echo "restart checks passed"
