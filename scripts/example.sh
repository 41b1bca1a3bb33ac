#!/usr/bin/env bash
# Installs what is missing, builds, and runs the kit on the bundled examples:
# examples/e2e/threads.uc is assembled, linked onto microengines 0 and 1,
# loaded into the simulated chip and run; chipsim prints what every
# context computed; then examples/e2e/sram.uc writes a word to SRAM and
# reads it back into a register; last, the development environment opens,
# builds and debugs the project of examples/ide headless (forgedesk's batch
# run on Qt's offscreen platform).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
root=$PWD
out=build/example
mkdir -p "$out"
# The assembler writes its intermediate files next to its input: assemble a
# copy in the output folder.
cp examples/e2e/threads.uc "$out/threads.uc"
cd "$out"
echo "== mcasm: assembling threads.uc into $out/threads.list"
"$root/build/assembler/mcasm" -m "$root/assembler/data/uword.def" -o threads.list threads.uc
echo "== mclink: linking threads.list onto microengines 0 and 1 into $out/threads.uof"
"$root/build/linker/mclink" -u 01 -o threads.uof threads.list
echo "== chipsim: loading threads.uof and running examples/e2e/run.cmd"
"$root/build/chip/chipsim" -i "$root/examples/e2e/run.cmd" </dev/null
echo "== the SRAM example: sram.uc writes a word to SRAM and reads it back"
cp "$root/examples/e2e/sram.uc" sram.uc
"$root/build/assembler/mcasm" -m "$root/assembler/data/uword.def" -o sram.list sram.uc
"$root/build/linker/mclink" -u 0 -o sram.uof sram.list
"$root/build/chip/chipsim" -i "$root/examples/e2e/sram.cmd" </dev/null
# The SDRAM example: one thread writes and reads SDRAM (one quadword, a
# burst, a chained pair, a partial write).
cp "$root/examples/sdram/sdram.uc" sdram.uc
echo "== mcasm, mclink: sdram.uc onto microengine 0"
"$root/build/assembler/mcasm" -m "$root/assembler/data/uword.def" -o sdram.list sdram.uc
"$root/build/linker/mclink" -u 0 -o sdram.uof sdram.list
echo "== chipsim: running examples/sdram/run.cmd"
"$root/build/chip/chipsim" -i "$root/examples/sdram/run.cmd" </dev/null
# The development environment, headless: its batch run opens the example
# project of examples/ide, builds it and starts debugging, then does the
# same on a simulation server, which registers with the portmapper.
if [ -x "$root/build/gui/shell/frame/forgedesk" ]; then
  . "$root/scripts/portmapper.sh"
  trap portmapper_stop EXIT
  portmapper_start
  echo "== forgedesk @twoengines.batch: examples/ide opened, built and debugged (offscreen)"
  bash "$root/scripts/ide_example.sh" "$root/build/gui/shell/frame/forgedesk" "$root/$out"
fi
