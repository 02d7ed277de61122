#!/usr/bin/env bash
# Pixlette in the file manager: what filling the shared thumbnail cache
# ahead of time and the single-file thumbnailer cost, against what a file
# manager runs today, one process for each photo it shows.
#
#   bench/desktop-bench.sh [--repeat N] [--photos DIR] [--corpus DIR] [--files N]
#
#   --photos DIR   *.JPG photographs (default: the 48 of bench/make-corpus.sh
#                  --full, in bench/corpus-full)
#   --corpus DIR   the folders heic and avif of bench/make-corpus.sh --formats
#                  (default: bench/corpus-formats)
#   --repeat N     timed rounds (default 5); the median of each is reported
#   --files N      photos of the rerun step (default 10000)
#
# Steps, every one at the file managers' large size (256 pixels a side):
#   time     processor time (user + system, children and threads included)
#            of each way over each folder, one worker, files in the kernel's
#            cache, in interleaved rounds (bench/lib.sh):
#              gdk-pixbuf-thumbnailer -s 256 once per photo (what GNOME's
#              factory runs for JPEG), heif-thumbnailer -s 256 once per photo
#              for HEIC and AVIF; pixlette-thumbnailer -s 256 once per photo
#              (goal: at most 0.5 x the peer); pixlette-batch --thumbnail-cache
#              large --jobs 1 into an empty cache (goal: at most 0.2 x); and
#              the largest baseline photograph ten times with each
#              thumbnailer and with djpeg -scale 1/8, the decode that every
#              JPEG thumbnailer pays at the least
#   quality  mean SSIM of the JPEG photographs' thumbnails of each way against
#            a Lanczos-3 reduction of the full decode (bench/thumb-ssim.cc)
#   png      the JPEG photographs' large cache entries encoded with each zlib
#            level and row filter: processor time and bytes
#            (bench/png-tuning.cc)
#   rerun    a second pixlette-batch --thumbnail-cache large -r over N
#            unchanged photos in 100 folders, the cache filled: wall time of
#            the whole process (goal: under 0.5 s)
# Exit status 0 unless a step fails; a missed goal is reported, not failed.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

repeat=5 photos_dir= formats_dir= files=10000
while [ $# -gt 0 ]; do
  case $1 in
    --repeat) repeat=${2:?--repeat needs a number}; shift ;;
    --photos) photos_dir=${2:?--photos needs a folder}; shift ;;
    --corpus) formats_dir=${2:?--corpus needs a folder}; shift ;;
    --files) files=${2:?--files needs a number}; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "desktop-bench: unknown argument '$1'" >&2; exit 2 ;;
  esac
  shift
done
check_repeat desktop-bench

tools/install-deps.sh --bench
build_bench pixlette-batch pixlette-thumbnailer thumb_ssim png_tuning
batch=$(realpath build-bench/bin/pixlette-batch)
thumbnailer=$(realpath build-bench/bin/pixlette-thumbnailer)
ssim=$(realpath build-bench/bench/thumb_ssim)
png_tuning=$(realpath build-bench/bench/png_tuning)

full_corpus_photos desktop-bench
if [ -z "$formats_dir" ]; then
  formats_dir=bench/corpus-formats
  ensure_corpus formats "$formats_dir"
fi
formats_dir=$(realpath "$formats_dir")

work=$(mktemp -d /tmp/desktop-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# One process a photo, as a file manager runs a thumbnailer: PROGRAM -s 256
# PHOTO OUT.png for each photo of the folder.
per_photo() {  # folder program...
  echo "bash -c 'for f in \"\$0\"/*; do \"\$@\" -s 256 \"\$f\" $work/out.png || exit 1; done' $1 ${*:2}"
}
# The whole folder into an empty cache.
into_cache() {  # folder
  echo "bash -c 'rm -rf $work/cache && XDG_CACHE_HOME=$work/cache exec $batch --quiet --jobs 1 --all-formats --thumbnail-cache large \"\$0\"' $1"
}

declare -A peer=([jpeg]=gdk-pixbuf-thumbnailer [heic]=heif-thumbnailer [avif]=heif-thumbnailer)
declare -A folder=([jpeg]=$photos_dir [heic]=$formats_dir/heic [avif]=$formats_dir/avif)
declare -A command=() times=() cpu=()
timed=()
for set in jpeg heic avif; do
  command[$set-peer]=$(per_photo "${folder[$set]}" "${peer[$set]}")
  command[$set-thumbnailer]=$(per_photo "${folder[$set]}" "$thumbnailer")
  command[$set-cache]=$(into_cache "${folder[$set]}")
  timed+=("$set-peer" "$set-thumbnailer" "$set-cache")
done
# A baseline JPEG's floor: libjpeg-turbo's decode at an eighth of the size
# still reads every coefficient of the file, which no thumbnailer can skip
# (a progressive file's detail scans can be). The largest baseline
# photograph, ten times over, each way.
baseline=
for f in $(ls -S "${photos[@]}"); do
  if rdjpgcom -verbose "$f" | grep -q 'JPEG process: Baseline'; then baseline=$f; break; fi
done
ten_times() {  # program...
  echo "bash -c 'for i in 1 2 3 4 5 6 7 8 9 10; do \"\$@\" || exit 1; done' _ $*"
}
command[base-peer]=$(ten_times gdk-pixbuf-thumbnailer -s 256 "$baseline" "$work/out.png")
command[base-thumbnailer]=$(ten_times "$thumbnailer" -s 256 "$baseline" "$work/out.png")
command[base-floor]=$(ten_times djpeg -scale 1/8 -outfile /dev/null "$baseline")
timed+=(base-peer base-thumbnailer base-floor)

echo "== time: $repeat interleaved rounds, one worker, 256 pixels a side"
interleaved_rounds
printf '\n| 256 pixels a side, one worker | photos | peer, once per photo | pixlette-thumbnailer, once per photo (/ peer, goal <= 0.5) | pixlette-batch --thumbnail-cache large (/ peer, goal <= 0.2) |\n|---|---|---|---|---|\n'
for set in jpeg heic avif; do
  count=$(find "${folder[$set]}" -maxdepth 1 -type f | wc -l)
  printf '| %s | %d | `%s -s 256`: %.2f s | %.2f s (%s) | %.2f s (%s) |\n' "$set" "$count" \
    "${peer[$set]}" "${cpu[$set-peer]}" "${cpu[$set-thumbnailer]}" \
    "$(ratio "${cpu[$set-thumbnailer]}" "${cpu[$set-peer]}")" "${cpu[$set-cache]}" \
    "$(ratio "${cpu[$set-cache]}" "${cpu[$set-peer]}")"
done
per_run() { awk -v t="$1" 'BEGIN { printf "%.1f ms", t * 100 }'; }  # of ten runs
printf '\n| %s (baseline), once | processor time | / gdk-pixbuf-thumbnailer |\n|---|---|---|\n' \
  "$(basename "$baseline")"
printf '| `gdk-pixbuf-thumbnailer -s 256` | %s | 1.00 |\n' "$(per_run "${cpu[base-peer]}")"
printf '| `pixlette-thumbnailer -s 256` | %s | %s |\n' "$(per_run "${cpu[base-thumbnailer]}")" \
  "$(ratio "${cpu[base-thumbnailer]}" "${cpu[base-peer]}")"
printf '| `djpeg -scale 1/8`, the decode alone | %s | %s |\n' "$(per_run "${cpu[base-floor]}")" \
  "$(ratio "${cpu[base-floor]}" "${cpu[base-peer]}")"
echo
echo "rounds (s):"
for name in "${timed[@]}"; do echo "  $name:${times[$name]}"; done

echo
echo "== quality: ${#photos[@]} photographs' thumbnails against a Lanczos-3 reduction of the full decode"
mkdir -p "$work/q"/{peer,thumbnailer}
XDG_CACHE_HOME=$work/q/cache "$batch" --quiet --jobs 1 --thumbnail-cache large --report json \
  "$photos_dir" > "$work/q/report"
: > "$work/ssim"
for photo in "${photos[@]}"; do
  name=$(basename "$photo")
  gdk-pixbuf-thumbnailer -s 256 "$photo" "$work/q/peer/$name.png"
  "$thumbnailer" -s 256 "$photo" "$work/q/thumbnailer/$name.png"
  entry=$(python3 -c 'import json, sys
for line in open(sys.argv[1]):
    entry = json.loads(line)
    if entry.get("path") == sys.argv[2]: print(entry["output"])' "$work/q/report" "$photo")
  djpeg -pnm -outfile "$work/full.ppm" "$photo"
  args=()
  for way in peer thumbnailer cache; do
    source=$work/q/$way/$name.png
    [ "$way" = cache ] && source=$entry
    convert "$source" -alpha off "ppm:$work/$way.ppm"
    args+=("$work/$way.ppm")
  done
  "$ssim" "$work/full.ppm" "${args[@]}" |
    awk -v name="$name" '{ n = split($3, p, "/"); sub(/\.ppm$/, "", p[n]); print p[n], $1, name }' \
      >> "$work/ssim"
done
printf '\n| %d photographs, 256 pixels a side | mean SSIM | worst |\n|---|---|---|\n' ${#photos[@]}
for way in peer thumbnailer cache; do
  awk -v t="$way" '$1 == t { s += $2; n++; if (n == 1 || $2 < w) { w = $2; wn = $3 } }
    END { printf "| %s | %.4f | %.4f (%s) |\n", t, s / n, w, wn }' "$work/ssim"
done

echo
echo "== png: the ${#photos[@]} photographs' large cache entries, each encoding's best of 5 rounds"
"$png_tuning" "${photos[@]}"
echo "   load average $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "== rerun: $files unchanged photos in 100 folders, the large cache filled"
per_folder=$(( (files + 99) / 100 ))
for f in $(seq -w 0 99); do
  mkdir -p "$work/many/$f"
  for i in $(seq -w 1 "$per_folder"); do
    ln tests/data/batch-320x240.jpg "$work/many/$f/IMG_$i.JPG" 2>/dev/null ||
      cp tests/data/batch-320x240.jpg "$work/many/$f/IMG_$i.JPG"
  done
done
export XDG_CACHE_HOME=$work/many-cache
"$batch" --quiet --recursive --thumbnail-cache large "$work/many"
t_rerun=()
for _ in $(seq "$repeat"); do
  t_rerun+=("$(seconds "$batch" --quiet --recursive --thumbnail-cache large "$work/many")")
done
echo "   $("$batch" --recursive --thumbnail-cache large "$work/many")"
echo "   median $(median "${t_rerun[@]}") s (goal: under 0.5 s) over ${t_rerun[*]}; load average $(cut -d' ' -f1-3 /proc/loadavg)"
