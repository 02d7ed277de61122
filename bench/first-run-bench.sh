#!/usr/bin/env bash
# A newcomer's first command beside vipsthumbnail's: `pixlette-batch PHOTOS
# THUMBS` and `vipsthumbnail PHOTOS/*`, each at its defaults (128 x 128;
# quality 80 and 75), with one worker; then the same at large boxes.
#
#   bench/first-run-bench.sh [--photos DIR] [--repeat N] [--binary PATH]
#
#   --photos DIR   the *.JPG files of DIR instead of the 48 photographs that
#                  bench/make-corpus.sh --full makes (in bench/corpus-full)
#   --repeat N     interleaved rounds (default 5); the median of each is reported
#   --binary PATH  this pixlette-batch instead of building one (Release)
#
# Quality: the mean SSIM of each thumbnail's luma against a Lanczos-3
# reduction of the photo's full decode (bench/thumb-ssim.cc), at the first
# commands' own qualities, and at quality 100 (the reduction alone). Upright
# and every format read: the first commands over a folder of the formats
# corpus (bench/make-corpus.sh --formats: HEIC, AVIF, WebP, PNG and JPEG,
# some stored on their side): how many thumbnails each made, and how many
# of those stored on their side stand.
#
# Processor time (user + system, hyperfine) with one worker
# (VIPS_CONCURRENCY=1, --jobs 1) over the photographs at 128 x 128, 1024 x
# 1024 and 2048 x 2048, in interleaved rounds; peak memory (maximum resident
# set) of one 20-megapixel baseline photograph at each box.
#
# Goals, reported and not failed: mean SSIM at or above vipsthumbnail's, in
# at most 0.6 x its processor time at the default box.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

repeat=5 binary= photos_dir=
photo_bench_options first-run-bench "$@"

tools/install-deps.sh --bench
if [ -z "$binary" ]; then
  build_bench pixlette-batch thumb_ssim
  binary=build-bench/bin/pixlette-batch
else
  build_bench thumb_ssim
fi
binary=$(realpath "$binary")
ssim=$(realpath build-bench/bench/thumb_ssim)
full_corpus_photos first-run-bench
formats=bench/corpus-formats
[ -d "$formats/jpeg" ] || ensure_corpus formats "$formats"
formats=$(realpath "$formats")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "   pixlette-batch: $binary ($("$binary" --version)); $(vipsthumbnail --version)"
echo "   ${#photos[@]} photographs in $photos_dir; load average $(cut -d' ' -f1-3 /proc/loadavg)"

# The first commands, into folder $1, with the box $2 (WxH) and extra
# options: a quality for the SSIM at q100.
ours() {  # out box [quality]
  local q=()
  [ -n "${3:-}" ] && q=(--quality "$3")
  "$binary" --quiet --jobs 1 "${q[@]}" -s "$2" "$photos_dir" "$1"
}
vips() {  # out box [quality]
  local suffix=
  [ -n "${3:-}" ] && suffix="[Q=$3]"
  VIPS_CONCURRENCY=1 vipsthumbnail -s "$2" -o "$1/%s.jpg$suffix" "${photos[@]}" 2>>"$work/vips.log"
}

echo "== quality: ${#photos[@]} photographs at 128 x 128"
: >"$work/ssim"
for quality in default 100; do
  q=$([ "$quality" = default ] || echo "$quality")
  mkdir -p "$work/$quality"/{ours,vips}
  ours "$work/$quality/ours" 128x128 $q
  vips "$work/$quality/vips" 128x128 $q
  for photo in "${photos[@]}"; do
    name=$(basename "$photo")
    djpeg -pnm -outfile "$work/full.ppm" "$photo"
    djpeg -pnm -outfile "$work/ours.pnm" "$work/$quality/ours/tny$name"
    djpeg -pnm -outfile "$work/vips.pnm" "$work/$quality/vips/${name%.*}.jpg"
    "$ssim" "$work/full.ppm" "$work/ours.pnm" "$work/vips.pnm" |
      awk -v q="$quality" '{ n = split($3, p, "/"); sub(/\.pnm$/, "", p[n]); print q, p[n], $1 }' \
        >>"$work/ssim"
  done
done
mean_ssim() { awk -v q="$1" -v t="$2" '$1 == q && $2 == t { s += $3; n++ } END { printf "%.4f", s / n }' "$work/ssim"; }

echo "== formats and orientation: $formats"
# Each format in a folder of its own: the corpus has one photograph in
# several formats under one name.
total_formats=0 made_ours=0 made_vips=0 side=0 standing_ours=0 standing_vips=0
# Whether the thumbnail is taller than wide.
tall() { local w h; read -r w h < <(identify -format '%w %h\n' "$1"); [ "$h" -gt "$w" ]; }
for folder in "$formats"/*/; do
  format=$(basename "$folder")
  mkdir -p "$work/formats/ours/$format" "$work/formats/vips/$format"
  "$binary" --quiet --jobs 1 "$folder" "$work/formats/ours/$format" || true
  VIPS_CONCURRENCY=1 vipsthumbnail -o "$work/formats/vips/$format/%s.jpg" "$folder"* \
    2>>"$work/vips.log" || true
  for original in "$folder"*; do
    total_formats=$((total_formats + 1))
    base=$(basename "$original")
    base=${base%.*}
    ours_thumb=$(ls "$work/formats/ours/$format/tny$base".* 2>/dev/null | head -1)
    vips_thumb=$(ls "$work/formats/vips/$format/$base".* 2>/dev/null | head -1)
    [ -n "$ours_thumb" ] && made_ours=$((made_ours + 1))
    [ -n "$vips_thumb" ] && made_vips=$((made_vips + 1))
    # The photos stored on their side (orientation 6 or 8, named -exif6 or
    # -exif8) stand when their thumbnail is taller than wide.
    case $base in
      *-exif[68]*)
        side=$((side + 1))
        [ -n "$ours_thumb" ] && tall "$ours_thumb" && standing_ours=$((standing_ours + 1))
        [ -n "$vips_thumb" ] && tall "$vips_thumb" && standing_vips=$((standing_vips + 1)) ;;
    esac
  done
done
standing_ours="$standing_ours of $side"
standing_vips="$standing_vips of $side"

echo "== time: ${#photos[@]} photographs, one worker, $repeat interleaved rounds"
declare -A command=() times=() cpu=()
timed=()
for box in 128x128 1024x1024 2048x2048; do
  mkdir -p "$work/t/ours-$box" "$work/t/vips-$box"
  command[ours-$box]="$binary --quiet --jobs 1 -s $box $photos_dir $work/t/ours-$box"
  command[vips-$box]="env VIPS_CONCURRENCY=1 vipsthumbnail -s $box -o $work/t/vips-$box/%s.jpg ${photos[*]}"
  timed+=(ours-$box vips-$box)
done
interleaved_rounds

echo "== peak memory: one 20-megapixel baseline photograph"
twenty=$(ls "$corpus"/baseline-20mp/*.JPG 2>/dev/null | head -1)
[ -n "$twenty" ] || twenty=$(ls -S "${photos[@]}" | head -1)
mkdir -p "$work/m/in" "$work/m/out"
cp "$twenty" "$work/m/in/"
peak() {  # command...
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident set size/ { printf "%.0f", $NF / 1024 }'
}
declare -A peak_of=()
for box in 128x128 1024x1024 2048x2048; do
  peak_of[ours-$box]=$(peak "$binary" --quiet --jobs 1 -s "$box" "$work/m/in" "$work/m/out")
  peak_of[vips-$box]=$(peak env VIPS_CONCURRENCY=1 vipsthumbnail -s "$box" -o "$work/m/out/%s.jpg" \
    "$work/m/in/$(basename "$twenty")")
done

echo
echo "| the first command, one worker | mean SSIM | at q100 | formats read | stored on their side, standing |"
echo "|---|---|---|---|---|"
printf '| `pixlette-batch PHOTOS THUMBS` | %s | %s | %s of %s | %s |\n' "$(mean_ssim default ours)" \
  "$(mean_ssim 100 ours)" "$made_ours" "$total_formats" "$standing_ours"
printf '| `vipsthumbnail PHOTOS/*` | %s | %s | %s of %s | %s |\n' "$(mean_ssim default vips)" \
  "$(mean_ssim 100 vips)" "$made_vips" "$total_formats" "$standing_vips"
echo
echo "| box, ${#photos[@]} photographs, one worker | \`pixlette-batch -s\` | vipsthumbnail \`-s\` | ratio | peak memory, 20 MP (vipsthumbnail) |"
echo "|---|---|---|---|---|"
for box in 128x128 1024x1024 2048x2048; do
  printf '| %s | %.2f s | %.2f s | %s | %s MiB (%s MiB) |\n' "${box/x/ × }" "${cpu[ours-$box]}" \
    "${cpu[vips-$box]}" "$(ratio "${cpu[ours-$box]}" "${cpu[vips-$box]}")" \
    "${peak_of[ours-$box]}" "${peak_of[vips-$box]}"
done
echo
echo "== goals"
echo "mean SSIM $(mean_ssim default ours) against vipsthumbnail's $(mean_ssim default vips) (goal: at or above)"
echo "processor time at 128 x 128: $(ratio "${cpu[ours-128x128]}" "${cpu[vips-128x128]}") x vipsthumbnail's (goal <= 0.6)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
