#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures (once) and builds into DIR,
# KIT_BUILD_JOBS jobs at a time (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}; shift || true
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "$@"
fi
cmake --build "$dir" -j"${KIT_BUILD_JOBS:-$(nproc)}"
