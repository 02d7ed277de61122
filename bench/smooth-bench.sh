#!/usr/bin/env bash
# How good pixlette-batch's smooth thumbnails look, what they cost, against the
# thumbnail tools people compare them with (libvips, ImageMagick,
# GraphicsMagick: Debian's packages, compared with, never used by Pixlette).
#
#   bench/smooth-bench.sh [--photos DIR] [--repeat N] [--binary PATH]
#
#   --photos DIR   the *.JPG files of DIR instead of the 48 photographs that
#                  bench/make-corpus.sh --full makes (in bench/corpus-full)
#   --repeat N     timed rounds (default 3); the median of each is reported
#   --binary PATH  this pixlette-batch instead of building one (Release)
#
# Quality, at quality 100 so that the encoder's loss does not hide the
# resampling: each thumbnail's luma against a Lanczos-3 reduction of the
# photo's full decode (djpeg) to the thumbnail's size, computed in doubles by
# bench/thumb-ssim.cc, by SSIM (Gaussian window, sigma 1.5). Mean over the
# photos, worst beside it. The ceiling is that reduction itself encoded at
# quality 100 (cjpeg).
#
# Time, 128 x 128 at each tool's default quality, one worker each, files in
# the kernel's cache: every round runs every command once through hyperfine,
# in an order that rotates from round to round, so that a busy moment of a
# shared machine falls on all of them alike.
#
# Peak memory (/usr/bin/time -v, maximum resident set) of one thumbnail of a
# 20-megapixel baseline photograph.
#
# The figures go to bench/out-smooth/figures.tsv, and bench/chart.py draws
# them there as two charts: time-per-photo.svg (a bar a tool) and
# ssim-against-time.svg (mean SSIM against time per photograph).
#
# Goals, reported and not failed: --resample lanczos at quality 100 a mean
# SSIM >= 0.998 and a worst >= 0.99; one worker at most 0.6 x the time of
# VIPS_CONCURRENCY=1 vipsthumbnail -s 128x128; --smooth at most 1.1 x
# --resample lanczos; peak memory <= 32 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

repeat=3 binary= photos_dir=
photo_bench_options smooth-bench "$@"

tools/install-deps.sh --bench

build_bench pixlette-batch thumb_ssim
[ -n "$binary" ] || binary=build-bench/bin/pixlette-batch
binary=$(realpath "$binary")
ssim=$(realpath build-bench/bench/thumb_ssim)

full_corpus_photos smooth-bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The thumbnail each tool made of photo NAME in folder DIR.
thumb_of() {  # tool dir name
  case $1 in
    nearest|lanczos|smooth) echo "$2/tny$3" ;;
    vips) echo "$2/${3%.*}.jpg" ;;
    *) echo "$2/$3" ;;
  esac
}

# Makes every tool's thumbnails of the photos into $1/<tool>/ at quality $2.
make_thumbnails() {  # dir quality
  local dir=$1 q=$2
  mkdir -p "$dir"/{nearest,lanczos,smooth,vips,imagemagick,graphicsmagick}
  "$binary" --window --quiet --jobs 1 --quality "$q" "$photos_dir" "$dir/nearest"
  "$binary" --window --quiet --jobs 1 --quality "$q" --resample lanczos "$photos_dir" "$dir/lanczos"
  "$binary" --window --quiet --jobs 1 --quality "$q" --smooth "$photos_dir" "$dir/smooth"
  # The peers' warnings (EXIF units, XMP) go to a log of their own.
  VIPS_CONCURRENCY=1 vipsthumbnail -s 128x128 -o "$dir/vips/%s.jpg[Q=$q]" "${photos[@]}" \
    2>>"$work/peers.log"
  mogrify -path "$dir/imagemagick" -define jpeg:size=256x256 -thumbnail 128x128 -quality "$q" \
    "${photos[@]}" 2>>"$work/peers.log"
  # GraphicsMagick puts an input's whole path below the output folder.
  (cd "$photos_dir" && gm mogrify -output-directory "$dir/graphicsmagick" -size 256x256 \
    -thumbnail 128x128 -quality "$q" ./*.JPG) 2>>"$work/peers.log"
}

tools=(nearest lanczos smooth vips imagemagick graphicsmagick ceiling)
declare -A label=(
  [nearest]='`pixlette-batch --window` (nearest neighbour)'
  [lanczos]='`pixlette-batch --resample lanczos`'
  [smooth]='`pixlette-batch --smooth`'
  [vips]='`vipsthumbnail -s 128x128`'
  [imagemagick]='ImageMagick `-define jpeg:size=256x256 -thumbnail 128x128`'
  [graphicsmagick]='GraphicsMagick `-size 256x256 -thumbnail 128x128`'
  [ceiling]='ceiling: the Lanczos-3 reduction itself, encoded at q100'
)

echo "== quality: ${#photos[@]} photographs at quality 100"
make_thumbnails "$work/q" 100
: > "$work/ssim"
for photo in "${photos[@]}"; do
  name=$(basename "$photo")
  djpeg -pnm -outfile "$work/full.ppm" "$photo"
  args=()
  for tool in nearest lanczos smooth vips imagemagick graphicsmagick; do
    djpeg -pnm -outfile "$work/$tool.pnm" "$(thumb_of $tool "$work/q/$tool" "$name")"
    args+=("$work/$tool.pnm")
  done
  # The ceiling at the size of the default's thumbnail.
  read -r w h < <(head -c 64 "$work/nearest.pnm" | awk 'NR == 2 { print $1, $2 }')
  "$ssim" --reference "$work/full.ppm" "$w" "$h" "$work/reference.ppm"
  cjpeg -quality 100 -outfile "$work/ceiling.jpg" "$work/reference.ppm"
  djpeg -pnm -outfile "$work/ceiling.pnm" "$work/ceiling.jpg"
  args+=("$work/ceiling.pnm")
  "$ssim" "$work/full.ppm" "${args[@]}" |
    awk -v name="$name" '{ n = split($3, p, "/"); sub(/\.pnm$/, "", p[n]); print p[n], $1, name }' \
      >> "$work/ssim"
done
printf '\n| quality at q100 (%d photographs) | mean SSIM | worst |\n|---|---|---|\n' ${#photos[@]}
for tool in "${tools[@]}"; do
  awk -v t="$tool" -v l="${label[$tool]}" '$1 == t {
      s += $2; n++; if (n == 1 || $2 < w) { w = $2; wn = $3 } }
    END { printf "| %s | %.4f | %.4f (%s) |\n", l, s / n, w, wn }' "$work/ssim"
done

echo
echo "== time: ${#photos[@]} photographs, $repeat interleaved rounds"
mkdir -p "$work/t"/{nearest,lanczos,smooth,vips,imagemagick,graphicsmagick}
declare -A command=(
  [djpeg]="for f in $photos_dir/*.JPG; do djpeg -outfile /dev/null \"\$f\"; done"
  [nearest]="$binary --window --quiet --jobs 1 $photos_dir $work/t/nearest"
  [lanczos]="$binary --window --quiet --jobs 1 --resample lanczos $photos_dir $work/t/lanczos"
  [smooth]="$binary --window --quiet --jobs 1 --smooth $photos_dir $work/t/smooth"
  [vips]="VIPS_CONCURRENCY=1 vipsthumbnail -s 128x128 -o $work/t/vips/%s.jpg $photos_dir/*.JPG 2>/dev/null"
  [imagemagick]="mogrify -path $work/t/imagemagick -define jpeg:size=256x256 -thumbnail 128x128 $photos_dir/*.JPG 2>/dev/null"
  [graphicsmagick]="cd $photos_dir && gm mogrify -output-directory $work/t/graphicsmagick -size 256x256 -thumbnail 128x128 ./*.JPG"
)
label[djpeg]='`djpeg` full decode, file after file'
timed=(djpeg nearest lanczos smooth vips imagemagick graphicsmagick)
declare -A times
for ((round = 0; round < repeat; round++)); do
  args=()
  for ((i = 0; i < ${#timed[@]}; i++)); do
    tool=${timed[(i + round) % ${#timed[@]}]}
    args+=(-n "$tool" "${command[$tool]}")
  done
  hyperfine --runs 1 --ignore-failure --style none --shell bash --export-csv "$work/round.csv" "${args[@]}" \
    >/dev/null 2>&1
  while IFS=, read -r tool mean _; do
    [ "$tool" = command ] || times[$tool]+=" $mean"
  done < "$work/round.csv"
done
declare -A median_of
for tool in "${timed[@]}"; do
  # shellcheck disable=SC2086
  median_of[$tool]=$(median ${times[$tool]})
done
printf '\n| 128 x 128, one worker | median | rounds | / vipsthumbnail |\n|---|---|---|---|\n'
for tool in "${timed[@]}"; do
  printf '| %s | %.2f s | %s | %s |\n' "${label[$tool]}" "${median_of[$tool]}" \
    "$(printf '%.2f ' ${times[$tool]})" "$(ratio "${median_of[$tool]}" "${median_of[vips]}")"
done

# The figures of both tables, one line a tool, and their charts.
out=bench/out-smooth
rm -rf "$out"
mkdir -p "$out"
declare -A short=(
  [djpeg]='djpeg full decode (no thumbnail)'
  [nearest]='pixlette-batch --window (nearest)'
  [lanczos]='pixlette-batch --resample lanczos'
  [smooth]='pixlette-batch --smooth'
  [vips]='vipsthumbnail'
  [imagemagick]='ImageMagick -thumbnail'
  [graphicsmagick]='GraphicsMagick -thumbnail'
  [ceiling]='ceiling: Lanczos-3 itself at q100'
)
{
  printf 'tool\tlabel\tphotos\tseconds\tmean_ssim\n'
  for tool in djpeg nearest lanczos smooth vips imagemagick graphicsmagick ceiling; do
    mean=$(awk -v t="$tool" '$1 == t { s += $2; n++ } END { if (n) printf "%.4f", s / n }' "$work/ssim")
    printf '%s\t%s\t%d\t%s\t%s\n' "$tool" "${short[$tool]}" ${#photos[@]} "${median_of[$tool]:-}" "$mean"
  done
} > "$out/figures.tsv"
python3 bench/chart.py "$out/figures.tsv" "$out"
echo
echo "== charts: $out/time-per-photo.svg, $out/ssim-against-time.svg (figures in $out/figures.tsv)"

echo
echo "== peak memory: one 20-megapixel baseline photograph"
twenty=
if [ -d "$corpus/baseline-20mp" ] && [ "$photos_dir" = "$(realpath "$corpus/photos" 2>/dev/null)" ]; then
  twenty=$(ls "$corpus"/baseline-20mp/*.JPG | head -1)
else  # the largest baseline photograph of the folder
  for f in $(ls -S "${photos[@]}"); do
    if rdjpgcom -verbose "$f" | grep -q 'JPEG process: Baseline'; then twenty=$f; break; fi
  done
fi
mkdir -p "$work/m/in" "$work/m/out"
cp "$twenty" "$work/m/in/"
peak() {  # options...
  /usr/bin/time -v "$binary" --quiet --jobs 1 "$@" "$work/m/in" "$work/m/out" 2>&1 >/dev/null |
    awk '/Maximum resident set size/ { printf "%.1f", $NF / 1024 }'
}
printf '\n| peak memory, %s | maximum resident set |\n|---|---|\n' "$(basename "$twenty")"
for options in "" "--resample lanczos" "--smooth"; do
  # shellcheck disable=SC2086
  printf '| `pixlette-batch --jobs 1 %s` | %s MiB |\n' "$options" "$(peak $options)"
done

echo
echo "== goals"
awk '$1 == "lanczos" { s += $2; n++; if (n == 1 || $2 < w) w = $2 }
  END { printf "--resample lanczos at q100: mean SSIM %.4f (goal >= 0.998), worst %.4f (goal >= 0.99)\n", s / n, w }' \
  "$work/ssim"
echo "--resample lanczos / vipsthumbnail: $(ratio "${median_of[lanczos]}" "${median_of[vips]}") (goal <= 0.6)"
echo "--smooth / --resample lanczos: $(ratio "${median_of[smooth]}" "${median_of[lanczos]}") (goal <= 1.1)"
