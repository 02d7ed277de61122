#!/usr/bin/env bash
# What pixlette-batch's progress line costs: a run with its standard error on
# a terminal (under script(1), which gives it a pseudo-terminal) against the
# same run with --quiet, which draws no line, on the same terminal; and a run
# without a terminal, which draws none, against --quiet there.
#
#   bench/progress-bench.sh [--photos DIR] [--repeat N] [--binary PATH]
#
#   --photos DIR   the *.JPG files of DIR instead of the 48 photographs that
#                  bench/make-corpus.sh --full makes (in bench/corpus-full)
#   --repeat N     interleaved rounds (default 9); the median of each is reported
#   --binary PATH  this pixlette-batch instead of building one (Release)
#
# Two collections: the photographs (a few a second with one worker), and
# 2,000 small photos of 160 x 120 (hundreds a second: the line's redraws,
# at most ten a second, weigh most against so little work). Processor time
# (user + system, hyperfine, script's own included alike on both sides), one
# worker. Then the instructions each run executes, counted by callgrind
# under the terminal, with and without the line: the difference is the
# line's cost, free of the machine's noise.
#
# Goal, reported and not failed: the line costs at most 1 % of a run.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

repeat=9 binary= photos_dir=
photo_bench_options progress-bench "$@"

tools/install-deps.sh --bench
if [ -z "$binary" ]; then
  build_bench pixlette-batch
  binary=build-bench/bin/pixlette-batch
fi
binary=$(realpath "$binary")
full_corpus_photos progress-bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "   pixlette-batch: $binary ($("$binary" --version)); load average $(cut -d' ' -f1-3 /proc/loadavg)"

# 2,000 small photos: one photograph's reduction, written under 2,000 names.
mkdir -p "$work/small" "$work/small-one"
"$binary" --quiet --jobs 1 -s 160x120 --prefix '' "$photos_dir" "$work/small-one"
first=$(ls "$work/small-one" | head -1)
for ((i = 0; i < 2000; i++)); do cp "$work/small-one/$first" "$work/small/$(printf 'IMG_%04d.JPG' $i)"; done

declare -A command=() times=() cpu=()
timed=()
for set in photos small; do
  folder=$([ $set = photos ] && echo "$photos_dir" || echo "$work/small")
  for run in terminal terminal-quiet plain plain-quiet; do
    name=$set-$run
    mkdir -p "$work/out-$name"
    quiet=$([[ $run == *-quiet ]] && echo --quiet || true)
    line="$binary --jobs 1 $quiet $folder $work/out-$name"
    case $run in
      terminal*) command[$name]="script -qefc '$line' /dev/null" ;;
      plain*) command[$name]="$line" ;;
    esac
    timed+=("$name")
  done
done
# hyperfine runs the commands without a shell; script's own command line is
# one argument, quoted for hyperfine's splitting.
echo "== time: $repeat interleaved rounds"
interleaved_rounds

echo "== instructions: both collections under a terminal, callgrind"
instructions() {  # folder quiet-or-empty
  rm -rf "$work/out-cg" && mkdir -p "$work/out-cg"
  script -qefc "valgrind --tool=callgrind --callgrind-out-file=$work/cg.out $binary --jobs 1 $2 \
$1 $work/out-cg" /dev/null >"$work/cg.log" 2>&1
  awk '/^summary:/ { print $2 }' "$work/cg.out"
}
declare -A with_line=() without_line=()
for set in photos small; do
  folder=$([ $set = photos ] && echo "$photos_dir" || echo "$work/small")
  with_line[$set]=$(instructions "$folder" "")
  without_line[$set]=$(instructions "$folder" --quiet)
done

echo
echo "| one worker, processor time | on a terminal | --quiet, same terminal | cost | no terminal | --quiet | cost |"
echo "|---|---|---|---|---|---|---|"
for set in photos small; do
  label=$([ $set = photos ] && echo "${#photos[@]} photographs" || echo "2,000 photos of 160 × 120")
  printf '| %s | %.3f s | %.3f s | %s | %.3f s | %.3f s | %s |\n' "$label" \
    "${cpu[$set-terminal]}" "${cpu[$set-terminal-quiet]}" \
    "$(awk -v a="${cpu[$set-terminal]}" -v b="${cpu[$set-terminal-quiet]}" 'BEGIN { printf "%+.1f %%", (a / b - 1) * 100 }')" \
    "${cpu[$set-plain]}" "${cpu[$set-plain-quiet]}" \
    "$(awk -v a="${cpu[$set-plain]}" -v b="${cpu[$set-plain-quiet]}" 'BEGIN { printf "%+.1f %%", (a / b - 1) * 100 }')"
done
echo
printf '| under a terminal, instructions (callgrind) | with the progress line | `--quiet` | the line |\n|---|---|---|---|\n'
for set in photos small; do
  label=$([ $set = photos ] && echo "${#photos[@]} photographs" || echo "2,000 photos of 160 × 120")
  printf '| %s | %s | %s | %s (%s) |\n' "$label" "${with_line[$set]}" "${without_line[$set]}" \
    "$((with_line[$set] - without_line[$set]))" \
    "$(awk -v a="${with_line[$set]}" -v b="${without_line[$set]}" 'BEGIN { printf "%.3f %%", (a / b - 1) * 100 }')"
done
echo
echo "== goal: the line costs at most 1 % of a run; load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
