#!/usr/bin/env bash
# scripts/screenshots.sh [BUILD]: renders the development environment's
# windows and dialogs to PNG files under BUILD/screenshots/ (default build/)
# on Qt's offscreen platform, at a fixed size with the DejaVu fonts, so that
# a reviewer can look at them. Nothing is compared.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if ! cmake --build "$build" --target help | grep -q forgedesk_screenshots; then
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
# The run-state windows, built as windows of their own.
if cmake --build "$build" --target help | grep -q views_screenshots; then
  cmake --build "$build" --target views_screenshots
  QT_QPA_PLATFORM=offscreen "$build/gui/views/windows/views_screenshots" "$build/screenshots"
fi
# The editors' windows and controls, built as windows of their own.
if cmake --build "$build" --target help | grep -q editor_screenshots; then
  cmake --build "$build" --target editor_screenshots
  QT_QPA_PLATFORM=offscreen "$build/gui/shell/editor/windows/editor_screenshots" "$build/screenshots"
fi
