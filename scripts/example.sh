#!/usr/bin/env bash
# Installs what is missing, builds, and runs the kit on the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
echo "(the bundled example grows with the kit)"
