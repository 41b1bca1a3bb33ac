#!/usr/bin/env bash
# fuzz/run.sh [SECONDS] [HARNESS...]: builds the fuzz harnesses (clang with
# AddressSanitizer and UndefinedBehaviorSanitizer, in the build folder
# KIT_FUZZ_BUILD, default build-fuzz) and runs each for SECONDS (default 60),
# KIT_FUZZ_JOBS harnesses at a time (default: one per processor), with the
# mutation seed KIT_FUZZ_SEED (default 1); KIT_BUILD_JOBS bounds the build's
# jobs.
#
# Each harness starts from its seeds (fuzz/corpus/<name>) and the corpus its
# earlier runs kept (<build>/fuzz-work/<name>/corpus), with its dictionary.
# An input that crashes, hangs or breaks a harness's check is replayed once
# to read its report: if fuzz/regressions/known_failures.txt names that fault
# ("signature" lines), it is reported as known; otherwise it is copied into
# fuzz/regressions/<name>/, where the ordinary tests replay it, and the run
# fails. As root, the harnesses run as the user nobody. The closing table gives each harness's runs, coverage (edges and
# features) and crashes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
shift || true
all=(console script mcasm worddef listing uof savefile board_template board_settings streams xbarconfig batch variants board_port_answers uofdebug agent_rpc romimage listconv driver_channel framed_link meta project_file options_file simserver_rpc proxymodel_rpc characteristics flash_file refstatus board_programs coloring dib alias msglib cardfs flash_replies wdbcard modelserver_rpc simlink_callbacks debug_answers debug_callbacks agent_link driver_settings dbglink_conf phrase_file mccomp_output pcit_data pcit_restore coremon board_fields layout devsim_templates framed_hits card_channels tsrv_answers hwconsole line_lexer rpc_records)
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=("${all[@]}")
build=${KIT_FUZZ_BUILD:-build-fuzz}
case "$build" in /*) ;; *) build=$root/$build ;; esac
jobs=${KIT_FUZZ_JOBS:-$(nproc)}
[ "$jobs" -ge 1 ] || jobs=1
# libFuzzer seeds its mutations from the clock unless told otherwise: with a
# fixed seed a CI run mutates the same way each time, so that a fault one
# run found, a run again finds, and what CI reports can be reproduced.
# Another seed explores elsewhere.
seed=${KIT_FUZZ_SEED:-1}
# The build's parallel jobs (default: one per processor); a shared machine
# asks for fewer.
build_jobs=${KIT_BUILD_JOBS:-$(nproc)}

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKIT_SANITIZE=ON -DKIT_FUZZ=ON -DKIT_BENCH=OFF
fi
targets=()
for h in "${harnesses[@]}"; do targets+=("${h}_fuzz"); done
cmake --build "$build" -j"$build_jobs" --target "${targets[@]}"

# An input may name any file to write (save, log, trace): as root the
# harnesses run as nobody, from copies it can reach, in folders of its own
# (the corpus they keep then lives under /tmp).
runner=()
work=$build/fuzz-work
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  runner=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  work=/tmp/kit_fuzz_work_$(echo "$build" | cksum | cut -d' ' -f1)
fi
mkdir -p "$work"
[ "${#runner[@]}" -eq 0 ] || chown nobody:nogroup "$work"
bin=$(mktemp -d /tmp/kit_fuzz_bin.XXXXXX)
trap 'rm -rf "$bin"' EXIT
for h in "${harnesses[@]}"; do cp "$build/fuzz/${h}_fuzz" "$root/fuzz/dict/$h.dict" "$bin/"; done
cp "$build"/fuzz/*.def "$build/fuzz/mccomp_stand_in" "$bin/"
chmod -R a+rX "$bin"

run_one() {
  local h=$1 w=$work/$1
  mkdir -p "$w/corpus" "$w/crashes" "$w/seeds" "$w/empty"
  rm -f "$w"/crashes/* "$w/log"
  cp "$root/fuzz/corpus/$h"/* "$w/seeds/" 2>/dev/null || true
  [ "${#runner[@]}" -eq 0 ] || chown -R nobody:nogroup "$w"
  # Seeds that only the built model can make (save files of this build).
  KIT_FUZZ_SEED_DIR=$w/seeds "${runner[@]}" "$bin/${h}_fuzz" -runs=0 "$w/empty" >/dev/null 2>&1 || true
  # libFuzzer stops at the first crash: it starts again, from the corpus
  # it keeps, until the time is spent, so one known fault does not hide the
  # rest of the minute.
  # Each start takes the next seed: the same seed again would walk to the
  # same fault again.
  local end=$((SECONDS + seconds)) left start=0
  while left=$((end - SECONDS)); [ "$left" -gt 0 ]; do
    start=$((start + 1))
    if TMPDIR=/tmp "${runner[@]}" "$bin/${h}_fuzz" -max_total_time="$left" -seed=$((seed + start - 1)) -timeout=20 -rss_limit_mb=4096 \
        -max_len=8192 -dict="$bin/$h.dict" -artifact_prefix="$w/crashes/" -print_final_stats=1 \
        "$w/corpus" "$w/seeds" >>"$w/log" 2>&1; then
      break
    fi
  done
}

running=0
for h in "${harnesses[@]}"; do
  echo "== fuzzing $h for $seconds s"
  run_one "$h" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

known=$root/fuzz/regressions/known_failures.txt
# The report of a saved input: its kind, then what the replay printed.
report_of() {
  local h=$1 input=$2
  case "$(basename "$input")" in
    timeout-*) echo "timeout" ;;
    oom-*) echo "out-of-memory" ;;
    *) TMPDIR=/tmp timeout 120 "${runner[@]}" "$bin/${h}_fuzz" -runs=1 "$input" 2>&1 |
         grep -vE '^(INFO|MS|Base64|artifact_prefix|Running|Executed|NOTE|  NEW_FUNC)|fuzzer::|libc_start|_start |^[[:space:]]*$' |
         head -60 || true ;;
  esac
}
# A signature is regexes joined by "&&", each found in some line of the
# report.
is_known() {
  local h=$1 text=$2 kind name pattern part all
  [ -f "$known" ] || return 1
  while read -r kind name pattern; do
    [ "$kind" = signature ] && [ "$name" = "$h" ] || continue
    pattern=${pattern%%#*}
    all=1
    while IFS= read -r part; do
      part=$(echo "$part" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//')
      [ -n "$part" ] || continue
      grep -qE -- "$part" <<<"$text" || all=0
    done <<<"${pattern//&&/$'\n'}"
    [ "$all" = 1 ] && return 0
  done <"$known"
  return 1
}

failed=0
printf '\n%-10s %10s %8s %8s %8s %8s %8s\n' harness runs cov ft corpus known new
for h in "${harnesses[@]}"; do
  w=$work/$h
  stats=$(grep -E '^#[0-9]+[[:space:]]+[A-Z]+[[:space:]]+cov: ' "$w/log" | tail -1 || true)
  runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$w/log" | awk '{n += $1} END {print n + 0}')
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$stats")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$stats")
  corp=$(sed -nE 's/.* corp: ([0-9]+).*/\1/p' <<<"$stats")
  n_known=0
  n_new=0
  for c in "$w"/crashes/*; do
    [ -f "$c" ] || continue
    # A slow unit is libFuzzer's note of an input that took long on a busy
    # machine, not a fault: a hang ends as a timeout-* input.
    case "$(basename "$c")" in slow-unit-*) continue ;; esac
    text=$(report_of "$h" "$c")
    if is_known "$h" "$text"; then
      n_known=$((n_known + 1))
      echo "-- $h: known fault in $(basename "$c"): $(grep -m1 -E 'SUMMARY|harness' <<<"$text" || head -1 <<<"$text")"
    else
      n_new=$((n_new + 1))
      failed=1
      mkdir -p "$root/fuzz/regressions/$h"
      cp "$c" "$root/fuzz/regressions/$h/"
      echo "-- $h: NEW fault, input kept as fuzz/regressions/$h/$(basename "$c"):"
      echo "$text" | head -40
      echo "   input (first 512 bytes, hex):"
      head -c 512 "$c" | od -An -tx1 | head -32
    fi
  done
  printf '%-10s %10s %8s %8s %8s %8s %8s\n' "$h" "${runs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$n_known" "$n_new"
done
if [ "$failed" != 0 ]; then
  echo "fuzzing found new faults: their inputs are in fuzz/regressions/"
  exit 1
fi
echo "fuzzing found no new fault"
