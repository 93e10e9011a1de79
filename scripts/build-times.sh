#!/usr/bin/env bash
# Times a clean build: configures a scratch folder with the options of scripts/test.sh's Debug build (tests and
# benches on), builds it with ccache off, and prints the wall time, the total CPU and the slowest units (CPU and
# peak memory of each compile and link). Keeps "<folder>.ninja_log" and "<folder>.units" beside the folder and
# removes the folder itself unless TAVO_KEEP_BUILD=1 (a full Debug build takes many gigabytes).
# Usage: scripts/build-times.sh [folder] [cmake options...]   (folder defaults to build/times; TAVO_JOBS sets -j;
# TAVO_KEEP_GOING=1 builds on past a failed unit, so one run shows every error)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-build/times}"
[ $# -gt 0 ] && shift
case "$dir" in /*) ;; *) dir="$root/$dir" ;; esac
jobs="${TAVO_JOBS:-$(nproc)}"
top="${TAVO_TIMES_TOP:-10}"

rm -rf "$dir"
mkdir -p "$dir"
units="$dir.units"
: >"$units"

# Every compile and link runs under GNU time, which appends "user system peak-KiB output" for it. Compiles go
# through ccache (the project's launcher), which with caching off still runs its prefix command.
launcher="$dir/time-unit.sh"
cat >"$launcher" <<'EOF'
#!/usr/bin/env bash
out=""; prev=""
for arg in "$@"; do
  [ "$prev" = "-o" ] && out="$arg"
  prev="$arg"
done
exec /usr/bin/time -a -o "$TAVO_TIMES_UNITS" -f "%U %S %M ${out//%/%%}" "$@"
EOF
chmod +x "$launcher"

export CCACHE_DISABLE=1
start=$(date +%s.%N)
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVO_BUILD_BENCH=ON -DTAVO_WERROR=ON \
  -DCMAKE_CXX_LINKER_LAUNCHER="$launcher" -DCMAKE_C_LINKER_LAUNCHER="$launcher" "$@" >/dev/null
configured=$(date +%s.%N)
total="$dir.cpu"
TAVO_TIMES_UNITS="$units" CCACHE_PREFIX="$launcher" \
  /usr/bin/time -o "$total" -f "%e %U %S" cmake --build "$dir" -j "$jobs" ${TAVO_KEEP_GOING:+-- -k 0} \
  >"$dir.log" 2>&1 || {
  tail -n 40 "$dir.log" >&2
  echo "build-times: the build failed (log: $dir.log)" >&2
  exit 1
}
cp "$dir/.ninja_log" "$dir.ninja_log"

/usr/bin/python3 - "$dir.ninja_log" "$units" "$total" "$start" "$configured" "$jobs" "$top" <<'EOF'
import sys

ninja_log, units_file, total_file, start, configured, jobs, top = sys.argv[1:]
top = int(top)

# ninja's log: start, end (ms), mtime, output, hash; an edge with several outputs has one line per output.
wall = {}
for line in open(ninja_log):
    if line.startswith("#"):
        continue
    fields = line.rstrip("\n").split("\t")
    if len(fields) >= 4:
        wall[fields[3]] = (int(fields[1]) - int(fields[0])) / 1000.0

cpu, peak = {}, {}
for line in open(units_file):
    fields = line.split(maxsplit=3)
    # GNU time writes "Command exited with non-zero status" before the figures of a failed command.
    if len(fields) == 4 and fields[0][0].isdigit():
        output = fields[3].strip()
        cpu[output] = float(fields[0]) + float(fields[1])
        peak[output] = int(fields[2]) / 1024.0

elapsed, user, system = (float(x) for x in open(total_file).read().split()[-3:])
compiles = [o for o in cpu if o.endswith((".o", ".gch"))]
links = [o for o in cpu if not o.endswith((".o", ".gch"))]
print(f"configure: {float(configured) - float(start):.0f} s wall")
print(f"build (-j{jobs}): {elapsed:.0f} s wall ({elapsed / 60:.1f} min), "
      f"{user + system:.0f} s CPU ({(user + system) / 60:.1f} min; user {user:.0f} s, system {system:.0f} s)")
print(f"units: {len(compiles)} compiles, {sum(cpu[o] for o in compiles):.0f} s CPU; "
      f"{len(links)} links, {sum(cpu[o] for o in links):.0f} s CPU")
over = [o for o in compiles if cpu[o] > 15]
print(f"compiles over 15 s CPU: {len(over)}")


def table(title, outputs):
    print(f"\n{title}\n{'CPU s':>7} {'wall s':>7} {'peak MiB':>9}  unit")
    for o in sorted(outputs, key=lambda o: -cpu[o])[:top]:
        print(f"{cpu[o]:7.1f} {wall.get(o, 0):7.1f} {peak[o]:9.0f}  {o}")


table(f"slowest {top} compiles", compiles)
table(f"slowest {top} links", links)
EOF

if [ "${TAVO_KEEP_BUILD:-0}" != 1 ]; then
  rm -rf "$dir"
fi
