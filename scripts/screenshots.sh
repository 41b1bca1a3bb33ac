#!/usr/bin/env bash
# scripts/screenshots.sh [BUILD]: renders the development environment's
# windows and dialogs to PNG files under BUILD/screenshots/ (default build/)
# on Qt's offscreen platform, at a fixed size with the DejaVu fonts, so that
# a reviewer can look at them. Nothing is compared.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
# The target list is read whole first: grep -q stops reading at its first
# match, and under pipefail the listing's write into the closed pipe would
# fail the test and pass a built window by as not built.
targets=$(cmake --build "$build" --target help 2>/dev/null || true)
if ! grep -q forgedesk_screenshots <<<"$targets"; then
  echo "screenshots.sh: no Qt 6 in $build, nothing to render"
  exit 0
fi
cmake --build "$build" --target forgedesk_screenshots
mkdir -p "$build/screenshots"
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
QT_QPA_PLATFORM=offscreen "$build/gui/shell/frame/forgedesk_screenshots" "$build/screenshots"
rm -rf "$build/screenshots/config"  # the settings of that run
# Windows built as programs of their own: each renders when it is built.
render() {
  if grep -q "$1" <<<"$targets"; then
    cmake --build "$build" --target "$1"
    QT_QPA_PLATFORM=offscreen "$build/$2/$1" "$build/screenshots"
  fi
}
render views_screenshots gui/views/windows         # the run-state windows, Queue Status among them
render editor_screenshots gui/shell/editor/windows # the editors' windows and controls
render board_screenshots gui/board/windows         # system configuration and simulation options
render devsim_screenshots gui/board/devsim/windows  # the device simulation's windows and dialogs
render streams_screenshots gui/streams/windows # the packet stream dialogs and their pages
render debug_windows_screenshots gui/debug/windows # the debugging windows and dialogs, Memory Watch among them
render console_screenshots gui/debug/console/windows # the Command Line, Run Control, Hardware Options and Command Scripts windows
render perf_screenshots gui/perf/windows # execution coverage and the performance statistics sheet
