#!/usr/bin/env bash
# Fuzzes the program's parsers. Builds every fuzz/*_fuzz.cc as a libFuzzer
# target with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/, then runs each target (all of them, or those named) for SECONDS,
# one after another, and prints per target the inputs run, the coverage
# reached (cov: code edges, ft: features) and the findings.
#
#   tools/fuzz.sh [--seeds] SECONDS [TARGET...]   TARGET: picture, strtoint, file_list, ...
#
# Each target starts from its seeds in fuzz/corpus/<target>/ and the corpus it
# grew in earlier runs (build-fuzz/corpus/<target>/). A finding (a crash, a
# sanitizer report, a hang past 30 s, memory past 2 GB) is saved in
# build-fuzz/findings/<target>/ and the target runs on for the time left.
# Once mended, copy the input to fuzz/regressions/<target>/: the ordinary
# tests replay it from then on. Logs: build-fuzz/logs/<target>.log.
#
# --seeds, as ./test.sh runs it in CI: each target starts from its seeds and
# regression inputs alone, grows a corpus that is thrown away, and stops at
# its first finding, so that a short run says the same wherever it runs.
#
# Exits 1 when a target found something or its fuzzer failed.
set -euo pipefail
cd "$(dirname "$0")/.."

from_seeds=false
if [ "${1-}" = --seeds ]; then
  from_seeds=true
  shift
fi
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [--seeds] SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
tools/install-deps.sh --fuzz

build=$PWD/build-fuzz
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/*_fuzz.cc; do
    name=$(basename "$source" .cc)
    targets+=("${name%_fuzz}")
  done
fi
for target in "${targets[@]}"; do
  [ -f "fuzz/${target}_fuzz.cc" ] || { echo "$0: no fuzz/${target}_fuzz.cc" >&2; exit 2; }
done

# The clang of this release (clang-14 on Debian 12, clang-19 on Debian 13).
clang=$(tools/install-deps.sh --list fuzz | sed -n 's/^clang-\([0-9]*\)$/\1/p')
cmake -S . -B "$build" -DCMAKE_C_COMPILER="clang-$clang" -DCMAKE_CXX_COMPILER="clang++-$clang" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXLETTE_FUZZ=ON -DPIXLETTE_GUI=OFF -DPIXLETTE_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/%/_fuzz}" >/dev/null

export ASAN_OPTIONS=abort_on_error=0:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The Qt caches that ./test.sh excuses do not exist here: no leak is excused.
unset LSAN_OPTIONS
# The targets that save files (ini, update_record) sync them as the program
# does; in memory, where the system has such a folder, no input waits on the
# disk, which made update_record five times slower on a busy machine. What a
# crashed target leaves there goes too.
scratch=/tmp
[ -w /dev/shm ] && scratch=/dev/shm
TMPDIR=$(mktemp -d "$scratch/pixlette-fuzz-XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
summary=()
failed=0
started=$build/logs/.started
mkdir -p "$build/logs"
touch "$started"
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  findings=$build/findings/$target
  log=$build/logs/$target.log
  seeds=()
  [ -d "fuzz/corpus/$target" ] && seeds=("$PWD/fuzz/corpus/$target")
  if $from_seeds; then
    corpus=$build/corpus-from-seeds/$target
    rm -rf "$corpus"
    [ -d "fuzz/regressions/$target" ] && seeds+=("$PWD/fuzz/regressions/$target")
  fi
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  : > "$log"
  found_before=$(find "$findings" -type f | wc -l)
  end=$((SECONDS + seconds))
  restarts=0
  # libFuzzer stops at a finding; it is started again for the time left.
  while left=$((end - SECONDS)) && [ "$left" -gt 0 ] && [ "$restarts" -lt 100 ]; do
    status=0
    "$build/fuzz/${target}_fuzz" -max_total_time="$left" -timeout=30 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" >>"$log" 2>&1 ||
      status=$?
    [ "$status" -eq 0 ] && break
    failed=1
    # A failure that left no input behind is the fuzzer's own: stop there.
    found=$(find "$findings" -type f | wc -l)
    [ "$found" -gt "$((found_before + restarts))" ] || { echo "$target: the fuzzer failed, see $log" >&2; break; }
    restarts=$((restarts + 1))
    if $from_seeds; then
      echo "$target: a finding, see $log" >&2
      break
    fi
  done
  runs=$(awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }' "$log")
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1 || true)
  found=$(($(find "$findings" -type f | wc -l) - found_before))
  line=$(printf '%-10s %10s runs  %-22s findings: %d' "$target" "$runs" "${coverage:-cov: ? ft: ?}" "$found")
  summary+=("$line")
  echo "$line"
done

echo "== fuzzing, ${seconds} s a target"
printf '%s\n' "${summary[@]}"
find "$build/findings" -type f -newer "$started" | sed 's/^/finding: /'
exit "$failed"
