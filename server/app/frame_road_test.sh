#!/usr/bin/env bash
# The road of a frame on the real server, set up over REST: a device with a dummy input (1280x720), the crop
# camera, the person tracker on the generated pose model and the head-tracking director. Every component must
# reach RUNNING, the live state must carry full-size person-tracker messages, recovery after kill -9 must bring
# the road back, and without the pose model the tracker must name the missing asset.
set -euo pipefail
binary="$(realpath "$1")"
models="$(realpath "$2")"
work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/test_ports.sh"
components=(INPUT_DUMMY CONTROLLER_SIMULATED_CROP PERSON_TRACKER DIRECTOR_HEAD_TRACKING)

start() {
  local folder="$1" assets="$2" log="$3" attempt until
  # A free port can be taken by another test before the server binds it: then the start is tried on others.
  for attempt in 1 2 3; do
    http_port="$(free_port)"; https_port="$(free_port "$http_port")"
    (cd "$folder" && HTTP_HOST=127.0.0.1 HTTP_PORT="$http_port" HTTP_SSL_PORT="$https_port" \
      TAVOSUITE_USER_DIR="$folder" TAVOSUITE_ASSETS_DIR="$assets" TAVOSUITE_MDNS_ENABLED=false \
      XDG_CONFIG_HOME="$folder/config" exec "$binary" >>"$log" 2>&1) &
    pid=$!
    # A Debug server on a loaded machine can take a while to open its ports.
    until=$((SECONDS + 90))
    while [ "$SECONDS" -lt "$until" ]; do
      grep -q "started in" "$log" && return 0
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null || ! grep -q "already in use" "$log" || continue
    break
  done
  echo "server did not start:"; cat "$log"; return 1
}

api() { curl -s -f -X "$1" "http://127.0.0.1:$http_port/api$2" ${3:+-H 'Content-Type: application/json' -d "$3"}; }

# The device's feedback as "KIND=STATE:message" lines.
feedback() {
  api GET "/devices/$1" | python3 -c '
import json, sys
for kind, value in json.load(sys.stdin)["feedback"].items():
    print("%s=%s:%s" % (kind, value["state"], value.get("message") or ""))'
}

# Waits until every component of the road shows RUNNING.
await_running() {
  local device="$1" seen="" until=$((SECONDS + 90))
  while [ "$SECONDS" -lt "$until" ]; do
    seen="$(feedback "$device")"
    if [ "$(echo "$seen" | grep -c '=RUNNING:$')" -eq "${#components[@]}" ]; then return 0; fi
    sleep 0.1
  done
  echo "the road did not reach RUNNING:"; echo "$seen"; return 1
}

build_road() {
  device="$(api POST /devices/add | python3 -c 'import json, sys; print(json.load(sys.stdin)["id"])')"
  api POST "/devices/$device/add" "$(printf '"%s",' "${components[@]}" | sed 's/^/[/; s/,$/]/')" >/dev/null
  for kind in "${components[@]}"; do api POST "/devices/$device/$kind/enable" >/dev/null; done
}

road="$work/road"; mkdir -p "$road"
start "$road" "$models/assets" "$road/first.log"
build_road
await_running "$device"
echo "road running: $(feedback "$device" | tr '\n' ' ')"

# Live state until five person-tracker messages of the device have come (at most 60 s), each at the input's size.
python3 - "http://127.0.0.1:$http_port/api/state" "$device" <<'PY'
import json, sys, time, urllib.request
device = int(sys.argv[2])
messages = []
began = time.monotonic()
with urllib.request.urlopen(sys.argv[1], timeout=60) as stream:
    while len(messages) < 5 and time.monotonic() - began < 60:
        line = stream.readline().decode("utf-8", errors="replace")
        if not line:
            break
        if not line.startswith("data:"):
            continue
        try:
            message = json.loads(line[5:])
        except ValueError:
            continue
        for item in message if isinstance(message, list) else [message]:
            if item.get("target") == "personTracker" and item.get("deviceId") == device:
                messages.append(item)
full = [m for m in messages if m.get("frameWidth") == 1280 and m.get("frameHeight") == 720]
print("personTracker messages in %.1f s: %d, at 1280x720: %d" % (time.monotonic() - began, len(messages), len(full)))
assert len(full) >= 5, "too few person-tracker messages"
assert len(full) == len(messages), "a message of another size"
PY

kill -9 "$pid"; wait "$pid" 2>/dev/null || true
start "$road" "$models/assets" "$road/second.log"
grep -q "Last shutdown was not graceful, likely a crash happened." "$road/second.log"
await_running "$device"
echo "recovered: $(feedback "$device" | tr '\n' ' ')"
kill -TERM "$pid"; wait "$pid"; pid=""

bare="$work/bare"; mkdir -p "$bare" "$bare/assets"
# The embedding models stay: a missing face model would be named first.
cp "$models/assets/arcfaceresnet100-8.onnx" "$models/assets/reid.onnx" "$bare/assets/"
start "$bare" "$bare/assets" "$bare/first.log"
build_road
expected="PERSON_TRACKER=ERROR:Asset not found (pose detection). Please check for Antivirus blocks or reinstall TavoSuite."
until=$((SECONDS + 60))
while [ "$SECONDS" -lt "$until" ]; do
  grep -qxF "$expected" <<<"$(feedback "$device")" && break
  sleep 0.1
done
grep -qxF "$expected" <<<"$(feedback "$device")" || { echo "no asset error:"; feedback "$device"; exit 1; }
echo "without the model: $expected"
kill -TERM "$pid"; wait "$pid"; pid=""
echo "frame road checks passed"
