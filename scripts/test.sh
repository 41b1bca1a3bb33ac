#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
bash scripts/build.sh build
(cd build && ctest --output-on-failure -j"$(nproc)")
if [ "${KIT_SKIP_SANITIZE:-0}" != 1 ]; then
  bash scripts/build.sh build-asan -DKIT_SANITIZE=ON -DKIT_BENCH=OFF
  (cd build-asan && ctest --output-on-failure -j"$(nproc)")
fi
