#!/usr/bin/env bash
# scripts/ide_example.sh FORGEDESK [WORK]: runs the development environment
# headless on the example project of examples/ide. "forgedesk
# @twoengines.batch" opens twoengines.fdp, builds chip0.uof from the two
# engines' sources, starts debugging on the local simulator, and the
# batch's console lines set a breakpoint on the source label done# of
# microengine 0, run to it and examine the stop into twoengines.log; its
# last line, "exit", closes the environment. The console program runs the
# same microcode from reference.cmd, and its log must match (same cycle,
# same values). Then the same batch runs again with "-r" against a
# simulation server started here, and its log must match too. The project
# is copied into WORK (default: a temporary folder) so that the build's
# files stay out of the source tree.
set -euo pipefail
forgedesk=$(realpath "$1")
bin=$(dirname "$forgedesk")
build=$(cd "$bin/../../.." && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
work=${2:-}
keep=$work
if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
rm -rf "$work/ide"
mkdir -p "$work"
cp -r "$root/examples/ide" "$work/ide"
cd "$work/ide"
export QT_QPA_PLATFORM=offscreen
export XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# A log without its first line, which names the log file itself.
body() { tail -n +2 "$1"; }

run_batch() {  # run_batch OUTPUT [SWITCH]
  local status=0
  rm -f twoengines.log
  # "-r" ends the arguments the program reads: it comes last.
  timeout 120 "$forgedesk" @twoengines.batch ${2:-} 2>"$1" || status=$?
  cat "$1"
  if [ "$status" -ne 0 ]; then echo "forgedesk ${2:-} ended with status $status" >&2; exit 1; fi
  [ -s twoengines.log ] || { echo "forgedesk ${2:-} wrote no twoengines.log" >&2; exit 1; }
  grep -q "sim.time" twoengines.log || { echo "twoengines.log holds no stop" >&2; exit 1; }
}

run_batch log.txt
[ -f chip0.uof ] || { echo "chip0.uof was not built" >&2; exit 1; }
grep -q "Build results: (0) errors, (0) warnings" log.txt || { echo "no clean build in the log" >&2; exit 1; }
mv twoengines.log local.log

# The console program's own run of the same microcode.
"$build/chip/chipsim" -i reference.cmd </dev/null >chipsim.txt 2>&1 || { cat chipsim.txt; echo "chipsim failed" >&2; exit 1; }
if grep -qE "ERROR|Unrecognized" chipsim.txt; then cat chipsim.txt; echo "chipsim reported an error" >&2; exit 1; fi
if ! diff <(body reference.log) <(body local.log); then
  echo "the local session's log differs from the console program's" >&2
  exit 1
fi
echo "== forgedesk opened twoengines.fdp, built $(pwd)/chip0.uof, stopped at done# on the local simulator as chipsim does"

# The same batch on the simulation server: its console writes the log in
# its own folder, which is this one.
"$build/remote/simserver" --listen 127.0.0.1 >simserver.txt 2>&1 &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  if [ -z "$keep" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT
for _ in $(seq 200); do
  rpcinfo -p 127.0.0.1 2>/dev/null | awk '$1 == 1689 { found = 1 } END { exit !found }' && break
  kill -0 $server 2>/dev/null || { cat simserver.txt; echo "simserver did not start" >&2; exit 1; }
  sleep 0.05
done
# The project's options name the server's node; only "-r" lets a project
# simulate remotely.
sed -i -e '/^REMOTE_EXT_NODE_NAME = /d' -e '/^REMOTE_EXT_DLL_PATH = /d' -e '/^REMOTE_SIM_NODE_NAME = /d' \
  -e 's/^SIM_MODE = NO_EXTENSION$/SIM_MODE = REMOTE_SIMULATION\nREMOTE_SIM_NODE_NAME = 127.0.0.1/' twoengines.fdo
grep -q "^SIM_MODE = REMOTE_SIMULATION" twoengines.fdo || { echo "the options file names no remote simulation" >&2; exit 1; }
run_batch remote.txt -r
mv twoengines.log remote.log
if ! diff <(body local.log) <(body remote.log); then
  echo "the remote session's log differs from the local one" >&2
  exit 1
fi
echo "== the same batch with -r stopped at done# on simserver with the same cycle and values"
