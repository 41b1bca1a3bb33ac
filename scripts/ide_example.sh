#!/usr/bin/env bash
# scripts/ide_example.sh FORGEDESK [WORK]: runs the development environment
# headless on the example project of examples/ide: "forgedesk
# @twoengines.batch" opens twoengines.fdp, builds chip0.uof from the two
# engines' sources, starts debugging in simulation mode, sends the console
# lines, and its last line, "exit", closes the environment. The project is
# copied into WORK (default: a temporary folder) so that the build's files
# stay out of the source tree. Fails unless the environment ended by itself
# with the project built and the debug start reached.
set -euo pipefail
forgedesk=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
work=${2:-}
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
status=0
timeout 120 "$forgedesk" @twoengines.batch 2>log.txt || status=$?
cat log.txt
if [ "$status" -ne 0 ]; then echo "forgedesk ended with status $status" >&2; exit 1; fi
[ -f chip0.uof ] || { echo "chip0.uof was not built" >&2; exit 1; }
grep -q "Build results: (0) errors, (0) warnings" log.txt || { echo "no clean build in the log" >&2; exit 1; }
# The debug session ran the image on the local simulator: the batch's
# printf line shows what the two engines computed.
grep -q "^microengine 0 context 0: sum = 55, microengine 1 context 0: v = 256" log.txt || { echo "the debug session did not run" >&2; exit 1; }
echo "== forgedesk opened twoengines.fdp, built $(pwd)/chip0.uof and ran it on the simulator"
