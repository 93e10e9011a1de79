#!/usr/bin/env bash
# Runs the real server under a file-size limit, as a service manager or a container sets one (prlimit, on the
# server only). A start whose migrations pass the limit ends with the storage error in the output and the log file
# and status 1, not killed by SIGXFSZ. Under a larger limit a request whose write passes it answers 500 with the
# error in the log, and the server goes on answering and storing smaller writes. The output reaches its file
# through a pipe, as it reaches a service manager's journal, which the limit does not cover.
set -euo pipefail
binary="$1"
work="$(mktemp -d)"
pid=""
reader=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; [ -n "$reader" ] && kill "$reader" 2>/dev/null; rm -rf "$work"' EXIT
trap 'echo "failed at line $LINENO; the server wrote:"; cat "$folder/out.log" 2>/dev/null || true' ERR
source "$(dirname "${BASH_SOURCE[0]}")/test_ports.sh"

# Starts the server in the scratch folder $1 with a file-size limit of $2 bytes.
start() {
  folder="$work/$1"
  mkdir -p "$folder"
  mkfifo "$folder/out.fifo"
  cat "$folder/out.fifo" >"$folder/out.log" &
  reader=$!
  http_port="$(free_port)"; https_port="$(free_port "$http_port")"
  (cd "$folder" && HTTP_HOST=127.0.0.1 HTTP_PORT="$http_port" HTTP_SSL_PORT="$https_port" TAVOSUITE_USER_DIR="$folder" \
    TAVOSUITE_MDNS_ENABLED=false XDG_CONFIG_HOME="$folder/config" exec prlimit --fsize="$2" "$binary") \
    >"$folder/out.fifo" 2>&1 &
  pid=$!
}

await_start() {
  for _ in $(seq 300); do
    grep -q "started in" "$folder/out.log" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the server did not start"
  return 1
}

# Gives the server 20 s to end; `status` is then its exit status (128 + the signal when one ended it).
await_end() {
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "the server did not end within 20 s"
    return 1
  fi
  status=0
  wait "$pid" || status=$?
  pid=""
  wait "$reader" || true
  reader=""
}

# Gives a line 5 s to reach the output (it passes a pipe on its way).
await_line() {
  for _ in $(seq 50); do
    grep -qF "$1" "$folder/out.log" && return 0
    sleep 0.1
  done
  echo "not in the output: $1"
  return 1
}

# Answers with the status code; the body lands in $work/answer.
call() {
  curl -s -o "$work/answer" -w '%{http_code}' --max-time 20 -X "$1" "http://127.0.0.1:$http_port/api$2" \
    ${3:+-H 'Content-Type: application/json' --data-binary "@$3"}
}

start migration 49152
await_end
test "$status" = 1 || { echo "ended with status $status (153: killed by SIGXFSZ)"; false; }
reached="The file-size limit of 49152 bytes was reached by $folder/database.db-wal (disk I/O error)"
grep -F "$reached" "$folder/out.log" | grep -E "ERROR \[tavo\.db\] .*tavo::db::StorageError: " >/dev/null
grep -qF "$reached" "$folder/logs/logs.log"
echo "a start past the limit ended with status $status and said why"

start requests 2097152
await_start
ffmpeg -loglevel error -f lavfi -i color=c=gray:s=64x36 -frames:v 1 "$work/preview.jpg"
python3 - "$work/preview.jpg" "$work" <<'PY'
import base64, json, sys
preview = base64.b64encode(open(sys.argv[1], "rb").read()).decode()
for name, size in (("wide", 3 * 1024 * 1024), ("close", 10)):
    with open(f"{sys.argv[2]}/{name}.json", "w") as f:
        json.dump({"name": name, "previewBase64": preview, "commands": [], "metadata": {"notes": "x" * size}}, f)
PY
test "$(call POST /projects/active/presets/add "$work/wide.json")" = 500
await_line "POST /api/projects/active/presets/add failed: tavo::db::StorageError: The file-size limit of 2097152 bytes was reached by $folder/database.db-wal (disk I/O error)"
test "$(call GET /system/version)" = 200
test "$(call POST /projects/active/presets/add "$work/close.json")" = 204
test "$(call GET /projects/active)" = 200
test "$(python3 -c 'import json, sys; print([p["name"] for p in json.load(open(sys.argv[1]))["presets"]])' "$work/answer")" \
  = "['close']"
test "$(call POST /system/shutdown)" = 204
await_end
test "$status" = 0
echo "a write past the limit answered 500 and the server went on"
