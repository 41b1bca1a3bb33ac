#!/usr/bin/env bash
# Installs what is missing, builds, and runs the kit on the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
out=build/example
mkdir -p "$out"
echo "== mclink: linking examples/linker/hello.list into $out/hello.uof"
build/linker/mclink -g -c -seg -o "$out/hello.uof" examples/linker/hello.list
ls -l "$out"
