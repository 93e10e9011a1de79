#!/usr/bin/env bash
# Installs what the build needs and is missing. Safe to run again: it only acts on what is absent.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  g++ clang-16 lld cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost1.81-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libsqlite3-dev
  libzip-dev libpugixml-dev libspdlog-dev libfmt-dev libidn-dev
  libopencv-dev libtesseract-dev tesseract-ocr-eng tesseract-ocr-deu tesseract-ocr-fra tesseract-ocr-spa
  tesseract-ocr-osd fonts-dejavu-core fontconfig
  portaudio19-dev qt6-base-dev
  python3-onnx python3-numpy python3-simpleobsws python3-dnspython python3-zeroconf
  libdlib-dev
  openssl ffmpeg curl xvfb x11-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm only fetches the ONNX Runtime package; the machine's own Node.js is used when it has one.
if ! command -v npm >/dev/null 2>&1; then
  as_root apt-get install -y -qq --no-install-recommends npm
fi

"$root/scripts/setup_onnxruntime.sh"
