#!/usr/bin/env bash
# Times pixlette-batch against libjpeg-turbo's djpeg and measures its peak memory.
#
#   bench/run-bench.sh [--small] [--photos DIR] [--repeat N] [--binary PATH]
#
#   --small        the small timing set (8 files) instead of the quick one (26)
#   --photos DIR   time the *.JPG files of DIR instead of the corpus's timing set
#   --repeat N     timed rounds (default 5); the median of each is reported
#   --binary PATH  time this pixlette-batch instead of building one (Release)
#
# Each round times, in a rotating order so that no method always runs first:
#   djpeg       a full decode of every file of the timing set, one after another
#               (djpeg -outfile /dev/null FILE): the floor a decoder sets
#   --jobs 1    pixlette-batch --quiet --jobs 1 over the same files
#   --jobs 2    pixlette-batch --quiet --jobs 2
# then reports against the goals:
#   --jobs 1 takes at most 0.65 x djpeg's time
#   --jobs 2 has at least 1.5 x the throughput of --jobs 1 (needs 2 free cores)
#   peak memory on a 20-megapixel baseline photograph at most 16 MiB
#     (/usr/bin/time -v, "Maximum resident set size"); a progressive one is
#     reported beside it
# The corpus (bench/make-corpus.sh) is kept in bench/corpus and made again
# only when missing; thumbnails go to bench/out. Exit status 0 unless a step
# fails; missed goals are reported, not failed.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

small=0 repeat=5 binary= photos_dir=
own_option() { case $1 in --small) small=1 ;; *) return 1 ;; esac; }
photo_bench_options run-bench "$@"

tools/install-deps.sh --bench

if [ -z "$binary" ]; then
  build_bench pixlette-batch
  binary=build-bench/bin/pixlette-batch
fi

corpus=bench/corpus
[ $small = 1 ] && corpus=bench/corpus-small
if [ $small = 1 ]; then ensure_corpus small "$corpus"; else ensure_corpus quick "$corpus"; fi
[ -n "$photos_dir" ] || photos_dir=$corpus/photos
photos=("$photos_dir"/*.JPG)
megapixels=$(for f in "${photos[@]}"; do rdjpgcom -verbose "$f"; done |
  awk '/^JPEG image is/ { sub("w", "", $4); sub("h,", "", $6); t += $4 * $6 }
       END { printf "%.0f", t / 1e6 }')

out=bench/out
rm -rf "$out"
mkdir -p "$out/jobs1" "$out/jobs2" "$out/memory-baseline" "$out/memory-progressive"

run_djpeg() { for f in "${photos[@]}"; do djpeg -outfile /dev/null "$f"; done; }
run_jobs1() { "$binary" --window --quiet --jobs 1 "$photos_dir" "$out/jobs1"; }
run_jobs2() { "$binary" --window --quiet --jobs 2 "$photos_dir" "$out/jobs2"; }

echo "== timing: ${#photos[@]} files, $megapixels megapixels, $repeat rounds, $(nproc) processors"
echo "   pixlette-batch: $binary ($("$binary" --version))"
echo "   djpeg: $(djpeg -version 2>&1 | head -1)"
run_djpeg; run_jobs1; run_jobs2  # warm the page cache and the binaries
methods=(djpeg jobs1 jobs2)
declare -A times=([djpeg]="" [jobs1]="" [jobs2]="")
for ((round = 0; round < repeat; round++)); do
  line="   round $((round + 1)):"
  for ((i = 0; i < 3; i++)); do
    m=${methods[(round + i) % 3]}
    t=$(seconds "run_$m")
    times[$m]+=" $t"
    line+=" $m ${t}s"
  done
  echo "$line"
done
# shellcheck disable=SC2086  # the lists are words on purpose
t_djpeg=$(median ${times[djpeg]}) t_jobs1=$(median ${times[jobs1]}) t_jobs2=$(median ${times[jobs2]})
echo "   median: djpeg ${t_djpeg}s, --jobs 1 ${t_jobs1}s, --jobs 2 ${t_jobs2}s"

peak_kib() {  # folder: pixlette-batch's maximum resident set size in KiB
  local report
  report=$(/usr/bin/time -v "$binary" --window --quiet --jobs 1 "$1" "$2" 2>&1 >/dev/null)
  awk -F': ' '/Maximum resident set size/ { print $2 }' <<<"$report"
}
djpeg_peak_kib() {
  /usr/bin/time -v djpeg -outfile /dev/null "$1" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ { print $2 }'
}
baseline=("$corpus"/baseline-20mp/*.JPG)
progressive=("$corpus"/progressive-20mp/*.JPG)
mem_base=$(peak_kib "$corpus/baseline-20mp" "$out/memory-baseline")
mem_prog=$(peak_kib "$corpus/progressive-20mp" "$out/memory-progressive")
djpeg_base=$(djpeg_peak_kib "${baseline[0]}")
djpeg_prog=$(djpeg_peak_kib "${progressive[0]}")

verdict() { awk -v v="$1" -v op="$2" -v goal="$3" 'BEGIN {
  ok = op == "<=" ? v <= goal : v >= goal; print ok ? "met" : "MISSED" }'; }
ratio_time=$(ratio "$t_jobs1" "$t_djpeg")
ratio_speedup=$(ratio "$t_jobs1" "$t_jobs2")
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "== results"
printf '   --jobs 1 time / djpeg time:        %s   (goal <= 0.65: %s)\n' \
  "$ratio_time" "$(verdict "$ratio_time" '<=' 0.65)"
printf '   --jobs 2 / --jobs 1 throughput:    %s   (goal >= 1.5: %s)\n' \
  "$ratio_speedup" "$(verdict "$ratio_speedup" '>=' 1.5)"
printf '   peak memory, 20 MP baseline:       %s MiB   (goal <= 16 MiB: %s; djpeg %s MiB)\n' \
  "$(mib "$mem_base")" "$(verdict "$(mib "$mem_base")" '<=' 16)" "$(mib "$djpeg_base")"
printf '   peak memory, 20 MP progressive:    %s MiB   (no goal; djpeg %s MiB)\n' \
  "$(mib "$mem_prog")" "$(mib "$djpeg_prog")"
