#!/usr/bin/env bash
# Starts the real server twice in one scratch folder: on a fresh preference folder it must try CUDA, fall back to
# the CPU and store the CUDA ban; after a start that died inside a guarded step (first_run=true) it must ban CUDA
# without trying it and clear the flag.
set -euo pipefail
binary="$1"
work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/test_ports.sh"
prefs="$work/config/tavosuite/de/velmora/scenovax/detection/preferences.prefs"
cd "$work"

run_once() {
  local log="$1" http_port https_port
  http_port="$(free_port)"; https_port="$(free_port "$http_port")"
  HTTP_HOST=127.0.0.1 HTTP_PORT="$http_port" HTTP_SSL_PORT="$https_port" TAVOSUITE_USER_DIR="$work" \
    TAVOSUITE_MDNS_ENABLED=false XDG_CONFIG_HOME="$work/config" "$binary" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    grep -q "started in" "$log" && break
    kill -0 "$pid" 2>/dev/null || { cat "$log"; return 1; }
    sleep 0.1
  done
  kill -TERM "$pid"
  wait "$pid"
  pid=""
}

run_once fresh.log
test "$(grep -o 'Available provider: .*' fresh.log | tr '\n' ' ')" = \
  "Available provider: CPU Available provider: CUDA Available provider: TENSOR_RT "
grep -q "Adding CUDA provider" fresh.log
grep -q "Could not add CUDA provider. Continuing with CPU" fresh.log
grep -qx "first_run=false" "$prefs"
grep -qx "cuda_supported=false" "$prefs"

sed -i 's/^first_run=false$/first_run=true/; s/^cuda_supported=false$/cuda_supported=true/' "$prefs"
grep -qx "first_run=true" "$prefs"
run_once crashed.log
grep -q "Detected crash during the last onnx execution. Disabling CUDA provider." crashed.log
if grep -q "Adding CUDA provider" crashed.log; then echo "CUDA was tried after a crash"; exit 1; fi
grep -qx "first_run=false" "$prefs"
grep -qx "cuda_supported=false" "$prefs"
echo "crash guard acted at both starts"
