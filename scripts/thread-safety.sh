#!/usr/bin/env bash
# Clang's thread-safety analysis over server/ and launcher/: every source file of a configured build folder
# parsed again by clang, no code generated, so it costs minutes, not a second build. A broken TAVO_GUARDED_BY or
# TAVO_REQUIRES fails it. It also checks that a file with a deliberate unguarded access fails, so the analysis is
# really on.
# Usage: scripts/thread-safety.sh <build folder with compile_commands.json>
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/${1:?usage: scripts/thread-safety.sh <build folder>}"
# Clang 16: 14 cannot parse parts of GCC 12's C++20 library (ranges) nor lambdas that capture structured bindings.
clang="${TAVO_CLANG:-$(command -v clang++-16 || true)}"
[ -n "$clang" ] || { echo "thread-safety: clang++-16 is missing (scripts/setup.sh installs it)" >&2; exit 1; }
jobs=$(( $(nproc) / 2 )); [ "$jobs" -ge 2 ] || jobs=2
exec /usr/bin/python3 - "$root" "$build/compile_commands.json" "$clang" "${TAVO_TEST_JOBS:-$jobs}" <<'PY'
import concurrent.futures, json, os, re, shlex, subprocess, sys

root, commands, clang, jobs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
# GCC's own flags, and warnings other than the analysis: this pass judges locking only.
dropped = {"-Werror", "-Wall", "-Wextra", "-Winvalid-pch"}
dropped_prefixes = ("-Wno-", "-fcompress-debug", "-g")
analysis = ["-fsyntax-only", "-Wno-everything", "-Wthread-safety", "-Werror=thread-safety"]

def clang_arguments(entry):
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    out, skip = [clang], False
    for index, argument in enumerate(arguments[1:], 1):
        if skip:
            skip = False
            continue
        if argument in ("-o", "-c"):
            skip = argument == "-o"
            continue
        # GCC's precompiled header is no use to clang; every unit includes what it needs itself.
        if argument == "-include" and index + 1 < len(arguments) and arguments[index + 1].endswith("cmake_pch.hxx"):
            skip = True
            continue
        if argument in dropped or argument.startswith(dropped_prefixes) or argument in (entry["file"], entry.get("unit")):
            continue
        out.append(argument)
    return out + analysis

def check(entry, source=None):
    arguments = clang_arguments(entry) + [source or entry["file"]]
    done = subprocess.run(arguments, cwd=entry["directory"], capture_output=True, text=True)
    return done.returncode, done.stderr

# A unity unit (the test programs) is checked file by file, with the unit's flags.
def members(entry):
    if "/Unity/unity_" not in entry["file"]:
        return [entry]
    included = re.findall(r'^#include "([^"]+)"', open(entry["file"]).read(), re.M)
    return [dict(entry, file=path, unit=entry["file"]) for path in included]

# The launcher's Qt headers parse under clang 16 too; files the build generates (moc, resources) are left out.
areas = tuple(os.path.join(root, area) + os.sep for area in ("server", "launcher"))
entries = [m for e in json.load(open(commands)) for m in members(e) if m["file"].startswith(areas)]
if not entries:
    sys.exit(f"thread-safety: no server/ or launcher/ files in {commands}")

# Only a file that sees the annotations can break them. The build's own header lists (ninja's deps) say which
# do; a file the build has not compiled yet is checked anyway.
def seeing_annotations(build):
    try:
        listing = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    known, seeing, current = set(), set(), None
    for line in listing.splitlines():
        if line and not line[0].isspace():
            current = os.path.normpath(os.path.join(build, line.split(":", 1)[0]))
            known.add(current)
        elif current and line.strip().endswith("core/thread_annotations.h"):
            seeing.add(current)
    return known, seeing

def output_of(entry):
    if "output" in entry:
        return os.path.normpath(os.path.join(entry["directory"], entry["output"]))
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    return os.path.normpath(os.path.join(entry["directory"], arguments[arguments.index("-o") + 1]))

deps = seeing_annotations(os.path.dirname(commands))
if deps:
    known, seeing = deps
    entries = [e for e in entries if output_of(e) not in known or output_of(e) in seeing]
failed = 0
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for entry, (code, errors) in zip(entries, pool.map(check, entries)):
        if code != 0:
            failed += 1
            sys.stderr.write(errors)
print(f"thread-safety: {len(entries)} files, {failed} failed")

# The deliberate fault must be caught, with the include paths of any server file.
code, errors = check(entries[0], os.path.join(root, "testing", "thread_safety", "unguarded_access.cpp"))
if code == 0 or "requires holding mutex" not in errors:
    sys.stderr.write(errors)
    sys.exit("thread-safety: the unguarded access in testing/thread_safety/unguarded_access.cpp was not rejected")
sys.exit(1 if failed else 0)
PY
