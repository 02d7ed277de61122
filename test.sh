#!/usr/bin/env bash
# Builds Pixlette and runs every test: once in a normal build, once built with
# AddressSanitizer and UndefinedBehaviorSanitizer; then fuzzes every parser
# briefly from its seeds. Fails on any failure, report or finding.
#
#   ./test.sh [normal] [sanitizers] [fuzz]   the stages named (default: all three)
set -euo pipefail
cd "$(dirname "$0")"

stages=("$@")
[ $# -gt 0 ] || stages=(normal sanitizers fuzz)
for stage in "${stages[@]}"; do
  case "$stage" in
    normal | sanitizers | fuzz) ;;
    *) echo "usage: $0 [normal] [sanitizers] [fuzz]" >&2; exit 2 ;;
  esac
done
wanted() { [[ " ${stages[*]} " == *" $1 "* ]]; }

if wanted fuzz; then tools/install-deps.sh --fuzz; else tools/install-deps.sh; fi

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

if wanted normal; then
  echo "== build (RelWithDebInfo)"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$jobs"
  (cd build && ctest --output-on-failure -j"$jobs")
fi

if wanted sanitizers; then
  echo "== build (AddressSanitizer + UndefinedBehaviorSanitizer)"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPIXLETTE_SANITIZE=ON >/dev/null
  cmake --build build-asan -j"$jobs"
  # Qt and fontconfig keep caches alive until exit; leaks of the program's own
  # code are still found by the core tests, which run with leak detection on.
  export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
  (cd build-asan && ctest --output-on-failure -j"$jobs")
fi

if wanted fuzz; then
  # A fuzz target whose own checks stop it at once, or that no longer builds,
  # shows here rather than in the next long run. tools/fuzz.sh prints each
  # target's runs, coverage and findings, and fails on a finding.
  echo "== fuzzing (libFuzzer + AddressSanitizer + UndefinedBehaviorSanitizer), 25 s a target"
  fuzz_started=$SECONDS
  tools/fuzz.sh --seeds 25
  echo "== fuzzing took $((SECONDS - fuzz_started)) s"
fi
