#!/usr/bin/env bash
# scripts/screenshots_views.sh [BUILD]: renders the run-state windows (the
# thread history graph, its legend, the Thread Status window) to PNG files
# in BUILD/screenshots (BUILD defaults to build) on Qt's offscreen platform.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
ninja -C "$build" views_screenshots >/dev/null
QT_QPA_PLATFORM=offscreen "$build/gui/views/windows/views_screenshots" "$build/screenshots"
