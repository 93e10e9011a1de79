#!/usr/bin/env bash
# Assembles ONNX Runtime 1.21 into .deps/onnxruntime: the shared library from the npm package, the C/C++ headers
# from the next Debian release's -dev package (headers only; nothing is installed into the system).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
version=1.21.0
dest="$root/.deps/onnxruntime"
stamp="$dest/.complete-$version"
[ -f "$stamp" ] && exit 0

# Fresh clones (CI) reuse what an earlier setup on this machine assembled.
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tavosuite/onnxruntime-$version"
if [ -f "$cache/.complete-$version" ]; then
  rm -rf "$dest"
  mkdir -p "$(dirname "$dest")"
  cp -a "$cache" "$dest"
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rm -rf "$dest"
mkdir -p "$dest/lib" "$dest/include"

echo "setup: assembling ONNX Runtime $version"
(cd "$work" && npm pack --silent "onnxruntime-node@$version" >/dev/null)
tar -xzf "$work"/onnxruntime-node-"$version".tgz -C "$work"
libdir="$work/package/bin/napi-v3/linux/x64"
cp "$libdir/libonnxruntime.so.$version" "$dest/lib/"
[ -f "$libdir/libonnxruntime_providers_shared.so" ] && cp "$libdir/libonnxruntime_providers_shared.so" "$dest/lib/"
ln -sf "libonnxruntime.so.$version" "$dest/lib/libonnxruntime.so.1"
ln -sf "libonnxruntime.so.1" "$dest/lib/libonnxruntime.so"

# The archive's address is whatever this machine's apt sources already use.
uri=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  uri="$(awk '/^URIs:/ {print $2; exit}' "$f")"
  [ -n "$uri" ] && break
done
if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
  uri="$(awk '$1 == "deb" {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)"
fi
[ -n "$uri" ] || { echo "setup: no apt source found to fetch ONNX Runtime headers" >&2; exit 1; }

apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/etc/preferences.d"
echo "deb [trusted=yes] $uri trixie main" > "$apt_dir/etc/sources.list"
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/etc/sources.list"
  -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::Etc::PreferencesParts=$apt_dir/etc/preferences.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Get::List-Cleanup=0"
)
apt-get "${apt_opts[@]}" -qq update
(cd "$work" && apt-get "${apt_opts[@]}" -qq download "libonnxruntime-dev=$version*" 2>/dev/null ||
  apt-get "${apt_opts[@]}" -qq download libonnxruntime-dev)
dpkg-deb -x "$work"/libonnxruntime-dev_*.deb "$work/deb"
cp -r "$work/deb/usr/include/onnxruntime/." "$dest/include/"
touch "$stamp"
mkdir -p "$(dirname "$cache")"
rm -rf "$cache"
cp -a "$dest" "$cache" || true
