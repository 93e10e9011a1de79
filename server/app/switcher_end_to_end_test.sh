#!/usr/bin/env bash
# The switcher road on the real server: an ATEM configured over REST and driven through the fake companion
# (installed where a normal server looks for it), change notifications on /api/stream/gui, no companion left
# behind, the stored configuration after a restart, a missing companion, the simulator, and a Ross switcher on
# fake_switcher_peer.
set -euo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
binary="$1"
companion="$2"
peer="$3"
work="$(mktemp -d)"
pid=""
sse=""
peer_pid=""
cleanup() {
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null || true
  [ -n "$sse" ] && kill "$sse" 2>/dev/null || true
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/test_ports.sh"
http_port="$(free_port)"; https_port="$(free_port "$http_port")"
api="http://127.0.0.1:$http_port/api"
mkdir -p "$work/install/app/bin" "$work/install/Resources/atem-client"
ln -s "$companion" "$work/install/Resources/atem-client/atem"
export FAKE_ATEM_RECORD="$work/record.txt"

start_server() {
  (cd "$work" && HTTP_HOST=127.0.0.1 HTTP_PORT="$http_port" HTTP_SSL_PORT="$https_port" TAVOSUITE_USER_DIR="$work" \
    TAVOSUITE_RUNTIME_DIR="$work/install/app/bin" XDG_CONFIG_HOME="$work/config" \
    TAVOSUITE_MDNS_ENABLED=false exec env "tavosuite.preferences-dir=$work/prefs" "$binary" >>"$work/out.log" 2>&1) &
  pid=$!
  for _ in $(seq 200); do
    [ "$(grep -c "started in" "$work/out.log" || true)" -ge "$1" ] && return 0
    sleep 0.1
  done
  echo "server did not start"; cat "$work/out.log"; exit 1
}
stop_server() { kill -TERM "$pid"; wait "$pid"; pid=""; }
post() { curl -s -X POST -H 'Content-Type: application/json' ${2:+-d "$2"} -w ' %{http_code}' "$api$1"; }
state() { curl -sf "$api/switcher"; }
field() { python3 -c "import json,sys; print(json.dumps(json.load(sys.stdin)$1))"; }
await_state() {  # python expression over the state `s`
  for _ in $(seq 200); do
    if state | python3 -c "import json,sys; s=json.load(sys.stdin); sys.exit(0 if ($1) else 1)"; then return 0; fi
    sleep 0.05
  done
  echo "state never satisfied: $1"; state; exit 1
}

start_server 1
curl -sN "$api/stream/gui" >"$work/sse.log" &
sse=$!

test "$(post /switcher/config '{"driver":" BM ","properties":{"ip":"10.1.2.3"}}')" = " 200"
test "$(post /switcher/connect)" = '"CONNECTED" 200'
await_state 's["connectionStatus"] == "CONNECTED" and s["programs"] == ["1"] and len(s["availableInputs"]) == 4'
state | field '["availableInputs"][3]' | grep -qx '{"id": "K0", "name": "Keyer 1", "type": "UPSTREAM_KEY"}'
state | field '["availableInputs"][0]["name"]' | grep -qx '"Camera 1"'
test "$(post /switcher/program/3)" = " 204"
await_state 's["programs"] == ["3"]'
diff <(printf '%s\n' "connect 10.1.2.3" updateState getAvailableInputs getModelInfo "changeProgramInput 3 0") \
  "$work/record.txt"
grep -q SWITCHER_STATE_UPDATED "$work/sse.log"

test "$(post /switcher/disconnect)" = " 204"
# "exit" was written when the driver reports no failure; the fake records it unless it was killed first.
grep -q "Disconnecting from ATEM switcher" "$work/out.log"
! grep -q "did not take its exit" "$work/out.log"
for _ in $(seq 100); do
  [ -z "$(ps -o pid= --ppid "$pid")" ] && break
  sleep 0.05
done
test -z "$(ps -o pid= --ppid "$pid")"
kill "$sse"; sse=""
stop_server

# The stored driver and properties are back after a restart; without the companion the connect fails cleanly.
start_server 2
curl -sf "$api/switcher/config" | field '' | grep -q '"driver": "ATEM", "properties": {"ip": "10.1.2.3"'
rm "$work/install/Resources/atem-client/atem"
test "$(post /switcher/connect)" = '"CONNECTION_FAIL" 200'
state | field '["connectionStatus"]' | grep -qx '"DISCONNECTED"'

# The simulator road.
test "$(post /switcher/config '{"driver":"sim"}')" = " 200"
test "$(post /switcher/connect)" = '"CONNECTED" 200'
test "$(post /switcher/program/2)" = " 204"
await_state 's["programs"] == ["2"] and s["type"] == "SIMULATOR"'
test "$(post /switcher/transition)" = "Switcher does not support transitions 400"

# A Ross switcher over RossTalk: a cut is one crosspoint line.
test "$(post /switcher/disconnect)" = " 204"
"$peer" --kind rosstalk --port 0 --record "$work/rosstalk.txt" >"$work/peer.out" &
peer_pid=$!
for _ in $(seq 100); do grep -q ready "$work/peer.out" && break; sleep 0.05; done
ross_port="$(awk '/ready/ {print $2}' "$work/peer.out")"
test "$(post /switcher/config "{\"driver\":\"Carbonite\",\"properties\":{\"ip\":\"127.0.0.1\",\"port\":$ross_port}}")" = " 200"
test "$(post /switcher/connect)" = '"CONNECTED" 200'
test "$(post /switcher/program/4)" = " 204"
for _ in $(seq 100); do [ -s "$work/rosstalk.txt" ] && break; sleep 0.05; done
test "$(cat "$work/rosstalk.txt")" = "XPT ME:3:PGM:4"
state | field '["programs"]' | grep -qx '\["4"\]'

# vMix over its TCP API: subscriptions and the state on connect, a cut, a plain cut for transition, overlay 1
# on air.
start_peer() {  # kind, record file; sets peer_port
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null || true
  : >"$work/peer.out"
  "$peer" --kind "$1" --port 0 --record "$2" "${@:3}" >"$work/peer.out" &
  peer_pid=$!
  for _ in $(seq 100); do grep -q ready "$work/peer.out" && break; sleep 0.05; done
  peer_port="$(awk '/ready/ {print $2}' "$work/peer.out")"
}
await_line() {  # file, line
  for _ in $(seq 200); do grep -qxF "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "never recorded: $2"; cat "$1"; exit 1
}
test "$(post /switcher/disconnect)" = " 204"
start_peer vmix "$work/vmix.txt"
test "$(post /switcher/config "{\"driver\":\"vMix\",\"properties\":{\"ip\":\"127.0.0.1\",\"port\":$peer_port,\"relevantOverlays\":[1]}}")" = " 200"
test "$(post /switcher/connect)" = '"CONNECTED" 200'
await_state 's["programs"] == ["1"] and [i["name"] for i in s["availableInputs"]] == ["Camera 1", "Camera 2", "Camera 3"]'
test "$(head -3 "$work/vmix.txt" | tr '\n' ' ')" = "SUBSCRIBE TALLY SUBSCRIBE ACTS XML "
test "$(post /switcher/program/3)" = " 204"
await_line "$work/vmix.txt" "FUNCTION CutDirect Input=3&Mix=0"
await_state 's["programs"] == ["3"]'
test "$(post /switcher/transition)" = " 204"
await_line "$work/vmix.txt" "FUNCTION Cut Mix=0"
await_line "$work/vmix.txt" "ACTS Overlay1"
await_state 's["isAnOverlayActive"] == True'

# A Roland V-160HD: the log-in, the key poll, a programme cut; its password shows nowhere.
test "$(post /switcher/disconnect)" = " 204"
start_peer roland "$work/roland.txt" --password "pw-r0land"
test "$(post /switcher/config "{\"driver\":\"ROLAND_V160\",\"properties\":{\"ip\":\"127.0.0.1\",\"port\":$peer_port,\"password\":\"pw-r0land\"}}")" = " 200"
test "$(post /switcher/connect)" = '"CONNECTED" 200'
await_line "$work/roland.txt" "RQH:001E02,000001;"
test "$(head -5 "$work/roland.txt" | tr '\n' ' ')" = "VER; pw-r0land VER DTH:0C0100,01; RQH:001B00,000001; "
sleep 0.6
test "$(grep -c '^RQH:001B00,000001;$' "$work/roland.txt")" -ge 2
test "$(post /switcher/program/02)" = " 204"
await_line "$work/roland.txt" "DTH:002100,02;"
test "$(grep '^DTH:00' "$work/roland.txt" | grep -v '^DTH:0C' | tr '\n' ' ')" = \
  "DTH:001B00,00; DTH:001C00,00; DTH:001D00,00; DTH:001E00,00; DTH:002100,02; "
await_state 's["programs"] == ["02"]'
curl -sf "$api/switcher/config" | field '["properties"]["password"]' | grep -qx null
test -z "$(grep -rl "pw-r0land" "$work/out.log" $(find "$work" -name "*.log" -path "*logs*"))"

# OBS over obs-websocket 5: the Identify carries the salted digest, scenes are the inputs, a programme cut is a
# scene request; a wrong password fails the connect; the password shows nowhere.
test "$(post /switcher/disconnect)" = " 204"
salt="c2FsdC1mb3ItdGhlLXRlc3Q="; challenge="Y2hhbGxlbmdlLW9mLXRoZS10ZXN0"
start_peer obs "$work/obs.txt" --password "pw-0bs" --salt "$salt" --challenge "$challenge"
auth="$(python3 -c 'import base64,hashlib,sys
h=lambda t: base64.b64encode(hashlib.sha256(t.encode()).digest()).decode()
print(h(h(sys.argv[1]+sys.argv[2])+sys.argv[3]))' pw-0bs "$salt" "$challenge")"
test "$(post /switcher/config "{\"driver\":\"OBS\",\"properties\":{\"host\":\"127.0.0.1\",\"port\":$peer_port,\"password\":\"pw-0bs\"}}")" = " 200"
test "$(post /switcher/connect)" = '"CONNECTED" 200'
test "$(head -1 "$work/obs.txt")" = "{\"op\":1,\"d\":{\"rpcVersion\":1,\"authentication\":\"$auth\",\"eventSubscriptions\":32767}}"
await_state 's["programs"] == ["Scene 1"] and [i["id"] for i in s["availableInputs"]] == ["Scene 1", "Scene 2", "Scene 3"]'
test "$(post /switcher/program/Scene%202)" = " 204"
await_state 's["programs"] == ["Scene 2"]'
tail -1 "$work/obs.txt" | python3 -c 'import json,sys; d=json.load(sys.stdin)["d"]; sys.exit(0 if d["requestType"] == "SetCurrentProgramScene" and d["requestData"] == {"sceneName": "Scene 2"} else 1)'
curl -sf "$api/switcher/config" | field '["properties"]["password"]' | grep -qx null
test "$(post /switcher/disconnect)" = " 204"
test "$(post /switcher/config "{\"driver\":\"OBS\",\"properties\":{\"host\":\"127.0.0.1\",\"port\":$peer_port,\"password\":\"wr0ng\"}}")" = " 200"
test "$(post /switcher/connect)" = '"CONNECTION_FAIL" 200'
test -z "$(grep -rl -e "pw-0bs" -e "wr0ng" -e "$auth" "$work/out.log" $(find "$work" -name "*.log" -path "*logs*"))"
stop_server
echo "switcher road passed"
