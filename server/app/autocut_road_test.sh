#!/usr/bin/env bash
# Automatic cutting follows the programme on the real server while it is stopped: the simulator connected, a
# device "Lectern" on input 3, two manual cuts; /api/state carries each cut and the live shots.
set -euo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
binary="$1"
work="$(mktemp -d)"
pid=""
sse=""
cleanup() {
  [ -n "$sse" ] && kill "$sse" 2>/dev/null || true
  [ -n "$pid" ] && { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; } || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/test_ports.sh"
# A free port can be taken by another test before the server binds it: then the start is tried on others.
for attempt in 1 2 3; do
  http_port="$(free_port)"; https_port="$(free_port "$http_port")"
  (cd "$work" && HTTP_HOST=127.0.0.1 HTTP_PORT="$http_port" HTTP_SSL_PORT="$https_port" TAVOSUITE_USER_DIR="$work" \
    XDG_CONFIG_HOME="$work/config" TAVOSUITE_MDNS_ENABLED=false \
    exec env "tavosuite.preferences-dir=$work/prefs" "$binary" >>"$work/out.log" 2>&1) &
  pid=$!
  # A Debug server on a loaded machine can take a while to open its ports.
  until=$((SECONDS + 90))
  while [ "$SECONDS" -lt "$until" ]; do
    grep -q "started in" "$work/out.log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "started in" "$work/out.log" && break
  kill -0 "$pid" 2>/dev/null || ! grep -q "already in use" "$work/out.log" || continue
  break
done
grep -q "started in" "$work/out.log" || { echo "server did not start"; cat "$work/out.log"; exit 1; }
api="http://127.0.0.1:$http_port/api"
call() { curl -s -X "$1" -H 'Content-Type: application/json' ${3:+-d "$3"} -o "$work/body" -w '%{http_code}' "$api$2"; }

test "$(call POST /switcher/config '{"driver":"sim"}')" = 200
test "$(call POST /switcher/connect)" = 200
test "$(call POST /devices/add)" = 200
id="$(python3 -c 'import json; print(json.load(open("'"$work/body"'"))["id"])')"
test "$(call PUT "/devices/$id" '{"name": "Lectern", "switcherInput": "3"}')" = 200

# The stream's headers go out once the stream is subscribed: a cut before that would be missed.
curl -sN -D "$work/state.head" "$api/state" >"$work/state.log" &
sse=$!
until=$((SECONDS + 30))
while [ "$SECONDS" -lt "$until" ] && ! grep -q "^HTTP/1.1 200" "$work/state.head" 2>/dev/null; do sleep 0.1; done
grep -q "^HTTP/1.1 200" "$work/state.head" || { echo "the live state did not answer"; exit 1; }
test "$(call POST /switcher/program/3)" = 204
sleep 0.3
test "$(call POST /switcher/program/5)" = 204

# The messages in order: the lectern's shot live and the cut to it, then no shot live and the cut to input 5.
check() {
  python3 - "$work/state.log" "$id" <<'PY'
import json, sys
device = int(sys.argv[2])
seen = []
for line in open(sys.argv[1]):
    if not line.startswith("data:"):
        continue
    m = json.loads(line[5:])
    if m["target"] == "autoCutEvent" and m["type"] == "CUT":
        seen.append(("cut", m["msg"], m["deviceId"]))
    elif m["target"] == "autoCutShotState":
        seen.append(("shots", [(s["kind"], s["id"], s["name"]) for s in m["liveShots"]]))
# Each item's shot observation goes out before its cut event.
wanted = [("shots", [("DEVICE", device, "Lectern")]), ("cut", "Cutting to Lectern", -1), ("shots", []),
          ("cut", "Cutting to Second Speaker", -1)]
position = 0
for entry in seen:
    if position < len(wanted) and entry == wanted[position]:
        position += 1
sys.exit(0 if position == len(wanted) else 1)
PY
}
until=$((SECONDS + 30))
while [ "$SECONDS" -lt "$until" ]; do check && break; sleep 0.1; done
check || { echo "live state:"; cat "$work/state.log"; exit 1; }
until=$((SECONDS + 10))
while [ "$SECONDS" -lt "$until" ] && ! grep -q "New event: CutEvent" "$work/out.log"; do sleep 0.1; done
grep -q "New event: CutEvent" "$work/out.log"
kill "$sse"; sse=""
kill -TERM "$pid"; wait "$pid"; pid=""
echo "automatic-cutting road passed"
