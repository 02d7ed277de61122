#!/usr/bin/env bash
# pixlette-batch --format webp and --format avif against vipsthumbnail
# writing the same format at the same nominal quality (libvips: Debian's
# package, compared with, never used by Pixlette), and the trial that chose
# the encoders' settings.
#
#   bench/web-formats-bench.sh [--photos DIR] [--repeat N] [--binary PATH] [--tune N] [--rd N]
#
#   --photos DIR   the *.JPG files of DIR instead of the 48 photographs that
#                  bench/make-corpus.sh --full makes (in bench/corpus-full)
#   --repeat N     timed rounds (default 3); the median of each is reported
#   --binary PATH  this pixlette-batch instead of building one (Release)
#   --tune N       instead, the settings trial over every Nth photograph:
#                  each drawn once as --resample lanczos draws it, then encoded at
#                  quality 80 with each WebP method (2, 4, 5, 6, with and
#                  without sharp YUV) and each AVIF speed (4..8); mean
#                  bytes, mean SSIM, encode time per
#                  thumbnail (bench/web-formats.cc)
#   --rd N         instead, the rate-distortion trial over every Nth photograph:
#                  each setting of bench/web-formats.cc's rd mode and
#                  vipsthumbnail at qualities 70, 75, 80, 85 and 90; mean bytes,
#                  mean SSIM, the chroma's PSNR against the encoder's input, and
#                  each setting's bytes at vipsthumbnail's quality-80 SSIM
#                  (log bytes interpolated along its quality curve) against
#                  vipsthumbnail's bytes there
#
# At two boxes, 400 x 300 (a web page's) and 128 x 128, one worker, quality
# 80 for both tools: `pixlette-batch --resample lanczos --format F --jobs 1`
# against `VIPS_CONCURRENCY=1 vipsthumbnail -s BOX -o %s.F[Q=80,strip]`, and
# pixlette-batch's JPEG (`--resample lanczos`, quality 80) beside them for what
# a format costs. vipsthumbnail is told to strip the metadata, as
# pixlette-batch carries none, so that the sizes compare pictures and not the
# photographs' EXIF, XMP and ICC profiles: libvips 8.14 does so for AVIF, but
# its WebP files keep all three (44 KB of EXIF in one), so for the sizes and
# the SSIM they are taken off with webpmux -strip first, which leaves the
# bitstream as it was. Neither converts the colours (no
# --to-srgb, no --export-profile), so both are measured against the same
# reference.
#
# Size: the mean thumbnail file size. Quality: each thumbnail decoded
# (libwebp, libheif) and its luma compared with a Lanczos-3 reduction of the
# photo's full decode (djpeg) to the thumbnail's size, by SSIM
# (bench/thumb-ssim.cc, the measure of bench/smooth-bench.sh); mean over the
# photos. Time: processor time (user + system, threads included) through
# hyperfine, every command once a round in an order that rotates from round
# to round, files in the kernel's cache.
#
# Goals, reported and not failed: for WebP and AVIF at both boxes, a mean
# size at most 0.95 x vipsthumbnail's at a mean SSIM no lower than its, and
# processor time at most 0.7 x vipsthumbnail's.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

repeat=3 binary='' photos_dir='' tune='' rd=''
own_option() { return 1; }
args=()
while [ $# -gt 0 ]; do
  if [ "$1" = --tune ]; then tune=${2:?--tune needs a number}; shift 2; continue; fi
  if [ "$1" = --rd ]; then rd=${2:?--rd needs a number}; shift 2; continue; fi
  args+=("$1"); shift
done
photo_bench_options web-formats-bench "${args[@]}"

tools/install-deps.sh --bench

build_bench pixlette-batch thumb_ssim web_formats
[ -n "$binary" ] || binary=build-bench/bin/pixlette-batch
binary=$(realpath "$binary")
ssim=$(realpath build-bench/bench/thumb_ssim)
tool=$(realpath build-bench/bench/web_formats)

full_corpus_photos web-formats-bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
boxes=(400x300 128x128)
load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "== ${#photos[@]} photographs, $(nproc) processors, load average $(load)"

# ssim_of FULL.ppm THUMB.ppm...: one SSIM a line, in the order given.
ssim_of() { "$ssim" "$@" | awk '{ print $1 }'; }

# trial_ssim BOX: "setting ssim" a line into $work/BOX.ssim, for each photo of
# chosen and each setting of settings, from $work/BOX/<setting>/<photo>.ppm.
trial_ssim() {
  : > "$work/$1.ssim"
  local photo stem s thumbs
  for photo in "${chosen[@]}"; do
    stem=$(basename "${photo%.*}")
    djpeg -pnm -outfile "$work/full.ppm" "$photo"
    thumbs=()
    for s in "${settings[@]}"; do thumbs+=("$work/$1/$s/$stem.ppm"); done
    paste -d' ' <(printf '%s\n' "${settings[@]}") <(ssim_of "$work/full.ppm" "${thumbs[@]}") \
      >> "$work/$1.ssim"
  done
}

if [ -n "$tune" ]; then
  chosen=()
  for ((i = 0; i < ${#photos[@]}; i += tune)); do chosen+=("${photos[i]}"); done
  echo "== settings trial over ${#chosen[@]} photographs"
  for box in "${boxes[@]}"; do
    "$tool" tune "$box" "$work/$box" "${chosen[@]}" > "$work/$box.txt"
    mapfile -t settings < <(awk '!seen[$1]++ { print $1 }' "$work/$box.txt")
    trial_ssim "$box"
    echo
    echo "${box/x/ × }, quality 80, ${#chosen[@]} photographs:"
    echo
    echo "| setting | mean bytes | mean SSIM | encode ms / thumbnail |"
    echo "|---|---|---|---|"
    awk 'NR == FNR { s[$1] += $2; ns[$1]++; next }
         { b[$1] += $3; t[$1] += $4; n[$1]++; if (!($1 in o)) { o[$1] = ++k; name[k] = $1 } }
         END { for (i = 1; i <= k; i++) { x = name[i]
           printf "| %s | %.0f | %.4f | %.2f |\n", x, b[x] / n[x], s[x] / ns[x], 1000 * t[x] / n[x] } }' \
      "$work/$box.ssim" "$work/$box.txt"
  done
  exit 0
fi

if [ -n "$rd" ]; then
  chosen=()
  for ((i = 0; i < ${#photos[@]}; i += rd)); do chosen+=("${photos[i]}"); done
  qualities=(70 75 80 85 90)
  echo "== rate-distortion trial over ${#chosen[@]} photographs, qualities ${qualities[*]}"
  for box in "${boxes[@]}"; do
    "$tool" rd "$box" "$work/$box" "${chosen[@]}" > "$work/$box.txt"
    # vipsthumbnail's curve: its own drawing and encode, "setting quality photo bytes".
    for format in webp avif; do
      for q in "${qualities[@]}"; do
        v=$work/$box/vips-$format-q$q
        mkdir -p "$v"
        VIPS_CONCURRENCY=1 vipsthumbnail -s "$box" -o "$v/%s.${format}[Q=$q,strip]" "${chosen[@]}"
        for file in "$v"/*."$format"; do
          [ $format = webp ] && for chunk in icc exif xmp; do
            webpmux -strip $chunk "$file" -o "$file" >/dev/null 2>&1 || true  # absent: nothing to take
          done
          stem=$(basename "${file%.*}")
          "$tool" decode "$file" "$v/$stem.ppm"
          echo "vips-$format $q $stem $(stat -c %s "$file") 0 0 0 0" >> "$work/$box.txt"
        done
      done
    done
    mapfile -t settings < <(awk '!seen[$1 "-q" $2]++ { print $1 "-q" $2 }' "$work/$box.txt")
    trial_ssim "$box"
    echo
    echo "${box/x/ × }, ${#chosen[@]} photographs (PSNR of the chroma against the encoder's input;"
    echo "at vipsthumbnail's q80 SSIM: the setting's bytes there / vipsthumbnail's q80 bytes):"
    echo
    echo "| setting | q | mean bytes | mean SSIM | PSNR Y | PSNR Cb | PSNR Cr | encode ms | at vips q80 SSIM |"
    echo "|---|---|---|---|---|---|---|---|---|"
    awk 'NR == FNR { k = $1; sub(/-q[0-9]+$/, "", k); q = $1; sub(/.*-q/, "", q)
                     s[k, q] += $2; ns[k, q]++; next }
         { k = $1; q = $2; b[k, q] += $4; t[k, q] += $5; y[k, q] += $6; cb[k, q] += $7; cr[k, q] += $8
           n[k, q]++; if (!(k in o)) { o[k] = ++m; name[m] = k }; if (!(q in oq)) { oq[q] = ++mq; qs[mq] = q } }
         END {
           for (i = 1; i <= m; i++) { x = name[i]; f = x; sub(/-.*/, "", f); sub(/^vips-/, "", f)
             fmt = (x ~ /^vips-/) ? substr(x, 6) : f
             ref = "vips-" fmt; rs = s[ref, 80] / ns[ref, 80]; rb = b[ref, 80] / n[ref, 80]
             # bytes at the reference SSIM, along this setting'"'"'s quality curve
             at = ""
             for (j = 1; j < mq; j++) { q0 = qs[j]; q1 = qs[j + 1]
               s0 = s[x, q0] / ns[x, q0]; s1 = s[x, q1] / ns[x, q1]
               if ((s0 - rs) * (s1 - rs) <= 0 && s1 != s0) {
                 l = log(b[x, q0] / n[x, q0]) + (rs - s0) / (s1 - s0) * (log(b[x, q1] / n[x, q1]) - log(b[x, q0] / n[x, q0]))
                 at = sprintf("%.3f", exp(l) / rb); break } }
             for (j = 1; j <= mq; j++) { q = qs[j]; c = n[x, q]
               printf "| %s | %s | %.0f | %.4f | %s | %s | %s | %s | %s |\n", x, q, b[x, q] / c, s[x, q] / ns[x, q],
                 (x ~ /^vips-/) ? "" : sprintf("%.2f", y[x, q] / c), (x ~ /^vips-/) ? "" : sprintf("%.2f", cb[x, q] / c),
                 (x ~ /^vips-/) ? "" : sprintf("%.2f", cr[x, q] / c), (x ~ /^vips-/) ? "" : sprintf("%.2f", 1000 * t[x, q] / c),
                 (j == 1) ? at : "" } } }' \
      "$work/$box.ssim" "$work/$box.txt"
  done
  exit 0
fi

# --- against vipsthumbnail
echo "== sizes and quality, quality 80"
: > "$work/quality"   # format box tool bytes ssim
for box in "${boxes[@]}"; do
  for format in webp avif; do
    q=$work/q/$format-$box
    mkdir -p "$q/ours" "$q/vips"
    "$binary" --window --resample lanczos --format $format --quiet --jobs 1 --width "${box%x*}" --height "${box#*x}" \
      "$photos_dir" "$q/ours"
    VIPS_CONCURRENCY=1 vipsthumbnail -s "$box" -o "$q/vips/%s.${format}[Q=80,strip]" "${photos[@]}"
    if [ $format = webp ]; then
      for file in "$q"/vips/*.webp; do
        for chunk in icc exif xmp; do
          webpmux -strip $chunk "$file" -o "$file" >/dev/null 2>&1 || true  # absent: nothing to take
        done
      done
    fi
  done
  mkdir -p "$work/q/jpeg-$box"
  "$binary" --window --resample lanczos --quiet --jobs 1 --width "${box%x*}" --height "${box#*x}" \
    "$photos_dir" "$work/q/jpeg-$box"
done
for photo in "${photos[@]}"; do
  name=$(basename "$photo") stem=$(basename "${photo%.*}")
  djpeg -pnm -outfile "$work/full.ppm" "$photo"
  for box in "${boxes[@]}"; do
    thumbs=() labels=()
    for format in webp avif; do
      for t in ours vips; do
        if [ $t = ours ]; then file=$work/q/$format-$box/ours/tny$stem.$format
        else file=$work/q/$format-$box/vips/$stem.$format; fi
        "$tool" decode "$file" "$work/$format-$t.ppm"
        thumbs+=("$work/$format-$t.ppm") labels+=("$format $box $t $(stat -c %s "$file")")
      done
    done
    jpeg=$work/q/jpeg-$box/tny$name
    djpeg -pnm -outfile "$work/jpeg.ppm" "$jpeg"
    thumbs+=("$work/jpeg.ppm") labels+=("jpeg $box ours $(stat -c %s "$jpeg")")
    paste -d' ' <(printf '%s\n' "${labels[@]}") <(ssim_of "$work/full.ppm" "${thumbs[@]}") \
      >> "$work/quality"
  done
done
mean_of() {  # format box tool column(4 bytes, 5 ssim)
  awk -v f="$1" -v b="$2" -v t="$3" -v c="$4" '$1 == f && $2 == b && $3 == t { s += $c; n++ }
    END { printf (c == 4 ? "%.0f\n" : "%.4f\n"), s / n }' "$work/quality"
}

echo "== time: $repeat interleaved rounds, one worker"
declare -A command
timed=()
for box in "${boxes[@]}"; do
  for format in webp avif; do
    t=$work/t/$format-$box
    mkdir -p "$t/ours" "$t/vips"
    command[ours-$format-$box]="$binary --window --resample lanczos --format $format --quiet --jobs 1 --width ${box%x*} --height ${box#*x} $photos_dir $t/ours"
    command[vips-$format-$box]="env VIPS_CONCURRENCY=1 vipsthumbnail -s $box -o $t/vips/%s.${format}[Q=80,strip] ${photos[*]}"
    timed+=("ours-$format-$box" "vips-$format-$box")
  done
  mkdir -p "$work/t/jpeg-$box"
  command[ours-jpeg-$box]="$binary --window --resample lanczos --quiet --jobs 1 --width ${box%x*} --height ${box#*x} $photos_dir $work/t/jpeg-$box"
  timed+=("ours-jpeg-$box")
done
declare -A times cpu
interleaved_rounds

echo
echo "${#photos[@]} photographs, quality 80, one worker; processor time (user + system) the"
echo "median of $repeat rounds; load average $(load) at the end, $(nproc) shared processors."
echo
echo "| box | format | tool | mean size | / vipsthumbnail | mean SSIM | time | / vipsthumbnail | / JPEG |"
echo "|---|---|---|---|---|---|---|---|---|"
for box in "${boxes[@]}"; do
  jt=${cpu[ours-jpeg-$box]}
  for format in webp avif; do
    vb=$(mean_of $format "$box" vips 4) vt=${cpu[vips-$format-$box]}
    for t in ours vips; do
      b=$(mean_of $format "$box" $t 4) s=$(mean_of $format "$box" $t 5) c=${cpu[$t-$format-$box]}
      label=$([ $t = ours ] && echo "pixlette-batch --resample lanczos" || echo vipsthumbnail)
      printf '| %s | %s | %s | %s B | %s | %s | %.2f s | %s | %s |\n' "${box/x/ × }" "$format" \
        "$label" "$b" "$(ratio "$b" "$vb")" "$s" "$c" "$(ratio "$c" "$vt")" "$(ratio "$c" "$jt")"
    done
  done
  printf '| %s | jpeg | pixlette-batch --resample lanczos | %s B | | %s | %.2f s | | 1.00 |\n' "${box/x/ × }" \
    "$(mean_of jpeg "$box" ours 4)" "$(mean_of jpeg "$box" ours 5)" "$jt"
done
echo
echo "Each round's processor time (s):"
for name in "${timed[@]}"; do echo "- $name:${times[$name]}"; done
