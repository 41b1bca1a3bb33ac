#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, each fuzz harness for
# a minute, and the interface's threaded tests under ThreadSanitizer; a small
# machine runs the fuzz harnesses under the sanitizers, for less time, in
# place of the sanitized tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# The remote simulation tests need the portmapper: started here when none
# runs, and only that one stopped at the end.
. scripts/portmapper.sh
trap portmapper_stop EXIT
portmapper_start
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# A small machine (four processors or fewer; KIT_SMALL_MACHINE=0 or 1
# decides otherwise) does less per run, so that the whole of it keeps
# within its time there: its sanitizer build serves the fuzz harnesses
# only (the libraries and programs without the windows, and no test
# programs), and the harnesses share less time.
small=${KIT_SMALL_MACHINE:-}
if [ -z "$small" ]; then
  small=0
  [ "$(nproc)" -gt 4 ] || small=1
fi
# These builds only run the tests: no debugger reads them, so they carry no
# debug information (a folder configured before keeps what it has).
bash scripts/build.sh build -DKIT_DEBUG_INFO=OFF
(cd build && ctest --output-on-failure -j"$(nproc)")
# The development environment's windows as PNG files, for review.
bash scripts/screenshots.sh build
# The random test generator against the assembler and the simulator.
bash scripts/code_gen_check.sh build 1 "${KIT_CODE_GEN_SEEDS:-300}"
bash scripts/code_gen_check.sh build 1 "${KIT_CODE_GEN_SEEDS_6:-30}" 6
# Seeds far from the first ones that once failed (a discarded uword's
# register marks; references closed in the wrong order).
bash scripts/code_gen_check.sh build 800026 1 6
bash scripts/code_gen_check.sh build 100752 1
bash scripts/code_gen_check.sh build 1 "${KIT_CODE_GEN_SEEDS_CHARS:-30}" 1 examples/code_gen/fifo_chains.char
# The same with the core's bus-master stream running beside the engine,
# with its PCI references too, and the bus master alone.
bash scripts/code_gen_check.sh build 1 "${KIT_CODE_GEN_AMBA_SEEDS:-60}" amba
bash scripts/code_gen_check.sh build 1 "${KIT_CODE_GEN_PCI_SEEDS:-60}" pci
bash scripts/code_gen_check.sh build 1 "${KIT_CODE_GEN_PCI_MASTERS_SEEDS:-30}" pci examples/code_gen/pci_masters.char
bash scripts/code_gen_check.sh build 1 "${KIT_CODE_GEN_BM_SEEDS:-30}" bm
if [ "${KIT_SKIP_SANITIZE:-0}" != 1 ]; then
  # Built with clang, every object also carrying libFuzzer's coverage hooks,
  # so the fuzz harnesses link from this same build. A folder configured
  # with another compiler is configured again.
  if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' build-asan/CMakeCache.txt; then
    rm -rf build-asan
  fi
  asan_options=()
  [ "$small" = 0 ] || asan_options=(-DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DKIT_TESTS=OFF)
  CC=clang CXX=clang++ bash scripts/build.sh build-asan -DKIT_SANITIZE=ON -DKIT_FUZZ=ON -DKIT_BENCH=OFF "${asan_options[@]}"
  [ "$small" = 1 ] || (cd build-asan && ctest --output-on-failure -j"$(nproc)")
  if [ "${KIT_SKIP_FUZZ:-0}" != 1 ]; then
    # A crash that fuzz/regressions/known_failures.txt does not name fails
    # CI; its input is kept in fuzz/regressions/ and printed.
    # A minute per harness where the processors allow; on a small machine
    # the harnesses share about ten minutes of wall time (at least 20 s
    # each), so that the whole run keeps within its time.
    if [ -z "${KIT_FUZZ_SECONDS:-}" ]; then
      harness_count=$(grep -oE '^all=\([^)]*\)' fuzz/run.sh | wc -w)
      KIT_FUZZ_SECONDS=$(( 600 * $(nproc) / harness_count ))
      [ "$KIT_FUZZ_SECONDS" -le 60 ] || KIT_FUZZ_SECONDS=60
      [ "$KIT_FUZZ_SECONDS" -ge 20 ] || KIT_FUZZ_SECONDS=20
    fi
    KIT_FUZZ_BUILD=build-asan bash fuzz/run.sh "$KIT_FUZZ_SECONDS"
  fi
fi
if [ "${KIT_SKIP_TSAN:-0}" != 1 ]; then
  # Host threads against the simulation (the interface, the AMBA request
  # queue, the variant builds' software harness), and the board driver's
  # completion, interrupt and client threads: their tests under
  # ThreadSanitizer (only what they need is built; the harness's tests
  # assemble the examples' microcode).
  [ -f build-tsan/build.ninja ] || cmake -S . -B build-tsan -G Ninja -DKIT_TSAN=ON -DKIT_BENCH=OFF
  targets=$(ninja -C build-tsan -t targets all | grep -oE '^tests/((simcore|kernel_dira|driver)_[a-z_]+|chip_amba_thread|variants_(harness|harness_link|svlib|debug_lib|eng_access|msglib))_test' | sort -u)
  cmake --build build-tsan -j"$(nproc)" --target simcore qnvcardd channel_probe mcasm mclink $targets
  (cd build-tsan && ctest --output-on-failure -j"$(nproc)" -R '^(Dira|Simcore|Driver_|Amba_threads|Harness|Harness_link|Two_chips|Svlib|Debug_lib|Debug_patch|Eng_chip|Loader_layer|Msglib)')
fi
