#!/usr/bin/env bash
# What pixlette-batch --all-formats costs and how good its thumbnails of HEIC,
# AVIF, WebP, PNG, JPEG XL, TIFF and GIF originals are, against vipsthumbnail
# (libvips, which reads them through libheif, libwebp, libpng, libjxl and
# libtiff, and GIF with its own decoder: Debian's package, compared with,
# never used by Pixlette). JPEG, the same photographs as shipped, is
# measured beside them.
#
#   bench/formats-bench.sh [--corpus DIR] [--extra-corpus DIR] [--formats LIST]
#                          [--repeat N] [--binary PATH] [--results FILE]
#
#   --corpus DIR   the folders jpeg, heic, avif, webp and png that
#                  bench/make-corpus.sh --formats makes (default:
#                  bench/corpus-formats, made when it is not there)
#   --extra-corpus DIR  the folders jxl, tiff and gif that bench/make-corpus.sh
#                  --formats-extra makes (default: bench/corpus-formats-extra,
#                  made when it is not there and one of them is measured)
#   --formats LIST the formats measured, of "jpeg heic avif webp png jxl tiff
#                  gif" (default: all of them)
#   --repeat N     timed rounds (default 3); the median of each is reported
#   --binary PATH  this pixlette-batch instead of building one (Release)
#   --results FILE also write the tables, the goals and each round's figures
#                  into FILE (Markdown)
#
# Every measure is taken at two boxes: 128 x 128, where a HEIC file's
# 320-pixel embedded thumbnail serves, and 400 x 300, where it no longer does.
#
# Time: processor time (user + system, threads and children included: libheif
# and dav1d run threads of their own) of one worker over each format's
# folder, `pixlette-batch --all-formats --quiet --jobs 1` at its defaults and
# with --resample lanczos, against `VIPS_CONCURRENCY=1 vipsthumbnail`, files
# in the kernel's cache. Every round runs every command once through
# hyperfine, in an order that rotates from round to round, so that a busy
# moment of a shared machine falls on all of them alike. vipsthumbnail lays
# transparent parts on white (background=255), as pixlette-batch does.
#
# Quality, at quality 100 so that the encoder's loss does not hide the
# resampling: each thumbnail's luma against a Lanczos-3 reduction of the
# picture's full decode to the thumbnail's size (bench/thumb-ssim.cc, the
# measure of bench/smooth-bench.sh), by SSIM; mean over the files, worst
# beside it. The full decode is the peers' own: ImageMagick over libheif
# (irot applied), dwebp, ImageMagick over libpng (alpha laid on white), djpeg,
# each brought to 8 bits.
#
# Peak memory (/usr/bin/time -v, maximum resident set, decoder threads
# included) of one thumbnail of the 12-megapixel photograph in each format,
# and of the 20-megapixel PNG (8 bits, not interlaced) and TIFF (8-bit LZW
# strips).
#
# Goals, reported and not failed: for each format beside JPEG, at both
# boxes, pixlette-batch's processor time at most 0.8 x vipsthumbnail's and
# its --resample lanczos SSIM at least vipsthumbnail's; the 20 MP PNG and
# the 20 MP TIFF in at most 32 MiB; the 12 MP HEIC at 400 x 300 within
# vipsthumbnail's peak; the AVIF at most half of vipsthumbnail's peak; the
# JPEG XL at most 0.8 x vipsthumbnail's peak.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

repeat=3 binary='' corpus='' extra='' results=''
formats=(jpeg heic avif webp png jxl tiff gif)
arguments="$*"
# Taken before the run writes its results, which may be a file of the tree.
revision=$(git describe --always --dirty 2>/dev/null || echo '(not in git)')
while [ $# -gt 0 ]; do
  case $1 in
    --repeat) repeat=${2:?--repeat needs a number}; shift ;;
    --binary) binary=${2:?--binary needs a path}; shift ;;
    --corpus) corpus=${2:?--corpus needs a folder}; shift ;;
    --extra-corpus) extra=${2:?--extra-corpus needs a folder}; shift ;;
    --formats) read -ra formats <<<"${2:?--formats needs a list}"; shift ;;
    --results) results=${2:?--results needs a file}; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "formats-bench: unknown argument '$1'" >&2; exit 2 ;;
  esac
  shift
done
check_repeat formats-bench

tools/install-deps.sh --bench

build_bench pixlette-batch thumb_ssim
[ -n "$binary" ] || binary=build-bench/bin/pixlette-batch
binary=$(realpath "$binary")
ssim=$(realpath build-bench/bench/thumb_ssim)

# Which corpus holds a format's folder.
extra_format() { [[ $1 == jxl || $1 == tiff || $1 == gif ]]; }
wants_corpus=false wants_extra=false
for format in "${formats[@]}"; do
  case $format in
    jpeg|heic|avif|webp|png) wants_corpus=true ;;
    jxl|tiff|gif) wants_extra=true ;;
    *) echo "formats-bench: no format '$format'" >&2; exit 2 ;;
  esac
done
if $wants_corpus; then
  if [ -z "$corpus" ]; then
    corpus=bench/corpus-formats
    ensure_corpus formats "$corpus"
  fi
  corpus=$(realpath "$corpus")
fi
if $wants_extra; then
  if [ -z "$extra" ]; then
    extra=bench/corpus-formats-extra
    ensure_corpus formats-extra "$extra"
  fi
  extra=$(realpath "$extra")
fi
folder_of() { if extra_format "$1"; then echo "$extra/$1"; else echo "$corpus/$1"; fi; }

boxes=(128x128 400x300)
declare -A format_name=([jpeg]=JPEG [heic]=HEIC [avif]=AVIF [webp]=WebP [png]=PNG [jxl]="JPEG XL"
                        [tiff]=TIFF [gif]=GIF)
declare -A files_of  # format: its files, sorted, space-separated
shopt -s nullglob
for format in "${formats[@]}"; do
  files=("$(folder_of "$format")"/*)
  [ ${#files[@]} -gt 0 ] || { echo "formats-bench: no files in $(folder_of "$format")" >&2; exit 1; }
  files_of[$format]="${files[*]}"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }
load_before=$(load)
echo "== $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), load average $load_before"

# pixlette-batch's options for a box "WxH".
box_options() { echo "--width ${1%x*} --height ${1#*x}"; }

# The picture's full decode, upright, at 8 bits, as P6 (or P5 for grey), with no
# comment in its header (-strip: ImageMagick would copy a PNG's text there).
full_decode() {  # format file out.ppm
  case $1 in
    jpeg) djpeg -pnm -outfile "$3" "$2" ;;
    # ImageMagick over libheif: irot and imir applied, 10 bits to 8. (heif-
    # convert would do as well, but its PNG writer refuses the sRGB profile
    # that libpng knows to be faulty, which three of the photographs embed.)
    heic|avif) convert "$2" -strip -depth 8 "$3" ;;
    webp) dwebp -quiet "$2" -ppm -o "$3" ;;
    png) convert "$2" -strip -background white -alpha remove -alpha off -depth 8 "$3" ;;
    # libjxl's own decoder: the codestream's orientation applied, as it is
    # to every thumbnail of a JPEG XL picture.
    jxl) djxl "$2" "$3" >/dev/null 2>&1 ;;
    # ImageMagick over libtiff: the first page; CMYK through its profile.
    tiff) if [[ $(identify -format '%[colorspace]' "$2[0]") == CMYK ]]; then
            convert "$2[0]" -strip -profile /usr/share/color/icc/sRGB.icc -depth 8 "$3"
          else
            convert "$2[0]" -strip -depth 8 "$3"
          fi ;;
    # The first frame on its screen, what it leaves uncovered laid on white.
    gif) convert "$2[0]" -strip -background white -flatten -alpha off -depth 8 "$3" ;;
  esac
}

# The thumbnail each tool wrote of FILE into DIR.
thumb_of() {  # ours|vips dir file
  local name
  name=$(basename "$3")
  case $1 in
    ours) if [[ ${name,,} == *.jpg || ${name,,} == *.jpeg ]]; then echo "$2/tny$name"
          else echo "$2/tny${name%.*}.jpg"; fi ;;
    vips) echo "$2/${name%.*}.jpg" ;;
  esac
}

echo "== quality: --resample lanczos and vipsthumbnail at quality 100"
: > "$work/ssim"   # format box tool ssim WxH file
for format in "${formats[@]}"; do
  read -ra files <<<"${files_of[$format]}"
  for box in "${boxes[@]}"; do
    q=$work/q/$format-$box
    mkdir -p "$q/ours" "$q/vips"
    # shellcheck disable=SC2046
    "$binary" --window --all-formats --quiet --jobs 1 --quality 100 --resample lanczos $(box_options "$box") \
      "$(folder_of "$format")" "$q/ours" || echo "formats-bench: pixlette-batch failed on $format" >&2
    VIPS_CONCURRENCY=1 vipsthumbnail -s "$box" -o "$q/vips/%s.jpg[Q=100,background=255]" \
      "${files[@]}" 2>>"$work/peers.log" || echo "formats-bench: vipsthumbnail failed on $format" >&2
  done
  for file in "${files[@]}"; do
    full_decode "$format" "$file" "$work/full.ppm"
    for box in "${boxes[@]}"; do
      thumbs=()
      for tool in ours vips; do
        thumb=$(thumb_of $tool "$work/q/$format-$box/$tool" "$file")
        if [ -f "$thumb" ]; then
          djpeg -pnm -outfile "$work/$tool.pnm" "$thumb"
          thumbs+=("$work/$tool.pnm")
        else
          echo "formats-bench: $tool wrote no thumbnail of $(basename "$file") at $box" >&2
        fi
      done
      [ ${#thumbs[@]} -gt 0 ] || continue
      # One reference a size: both thumbnails at once.
      "$ssim" "$work/full.ppm" "${thumbs[@]}" |
        awk -v f="$format" -v b="$box" -v name="$(basename "$file")" '{
          n = split($3, p, "/"); sub(/\.pnm$/, "", p[n]); print f, b, p[n], $1, $2, name }' \
          >> "$work/ssim"
    done
  done
  echo "   $format: ${#files[@]} files"
done
# Each file's SSIM and thumbnail size, ours then vipsthumbnail's.
awk '{ key = $1 " " $2 " " $6; if (!(key in seen)) { seen[key] = 1; order[++n] = key }
       v[key] = v[key] sprintf(" %s %s %s", $3, $4, $5) }
     END { for (i = 1; i <= n; i++) print "   " order[i] ":" v[order[i]] }' "$work/ssim"

# "mean worst (file) count" of a format, box and tool.
ssim_of() {
  awk -v f="$1" -v b="$2" -v t="$3" '$1 == f && $2 == b && $3 == t {
      s += $4; n++; if (n == 1 || $4 < w) { w = $4; wn = $6 } }
    END { if (n) printf "%.4f %.4f %s %d\n", s / n, w, wn, n; else print "- - - 0" }' "$work/ssim"
}

echo "== time: $repeat interleaved rounds, one worker"
declare -A command
timed=()
for format in "${formats[@]}"; do
  for box in "${boxes[@]}"; do
    t=$work/t/$format-$box
    mkdir -p "$t/ours" "$t/lanczos" "$t/vips"
    command[ours-$format-$box]="$binary --window --all-formats --quiet --jobs 1 $(box_options $box) $(folder_of $format) $t/ours"
    command[lanczos-$format-$box]="$binary --window --all-formats --quiet --jobs 1 --resample lanczos $(box_options $box) $(folder_of $format) $t/lanczos"
    command[vips-$format-$box]="env VIPS_CONCURRENCY=1 vipsthumbnail -s $box -o $t/vips/%s.jpg[background=255] ${files_of[$format]}"
    timed+=("ours-$format-$box" "lanczos-$format-$box" "vips-$format-$box")
  done
done
declare -A times walls
for ((round = 0; round < repeat; round++)); do
  processor_round "$round" "$work/round.csv"
  echo "   round $((round + 1)) of $repeat, load average $(load)"
done
declare -A cpu
for name in "${timed[@]}"; do
  # shellcheck disable=SC2086
  cpu[$name]=$(median ${times[$name]})
done

echo "== peak memory"
# Maximum resident set of one command, in MiB.
peak() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident set size/ { printf "%.1f", $NF / 1024 }'
}
declare -A peak_of  # tool-key-box: MiB
memory_keys=()  # key:file
for format in "${formats[@]}"; do
  twelve=("$(folder_of "$format")"/sunset-12mp*)
  memory_keys+=("$format:${twelve[0]:-}")
done
# The 20-megapixel photographs that are read a row at a time.
for format in png tiff; do
  [[ " ${formats[*]} " == *" $format "* ]] || continue
  twenty=("$(folder_of "$format")"/kleiber-20mp*)
  memory_keys+=("${format}20:${twenty[0]:-}")
done
for entry in "${memory_keys[@]}"; do
  key=${entry%%:*} file=${entry#*:}
  [ -n "$file" ] || { echo "formats-bench: no file for the peak memory of $key" >&2; continue; }
  rm -rf "$work/m" && mkdir -p "$work/m/in" "$work/m/out"
  cp "$file" "$work/m/in/"
  for box in "${boxes[@]}"; do
    # shellcheck disable=SC2046
    peak_of[ours-$key-$box]=$(peak "$binary" --window --all-formats --quiet --jobs 1 $(box_options $box) \
      "$work/m/in" "$work/m/out")
    # shellcheck disable=SC2046
    peak_of[lanczos-$key-$box]=$(peak "$binary" --window --all-formats --quiet --jobs 1 --resample lanczos \
      $(box_options $box) "$work/m/in" "$work/m/out")
    peak_of[vips-$key-$box]=$(peak env VIPS_CONCURRENCY=1 vipsthumbnail -s "$box" \
      -o "$work/m/out/%s.jpg[background=255]" "$work/m/in/$(basename "$file")")
  done
  declare -g "memory_file_$key=$(basename "$file")"
done
load_after=$(load)

# --- the report
megapixels_of() {  # format: total megapixels of its files (headers read by libvips)
  local format=$1 total=0 f
  for f in ${files_of[$format]}; do
    total=$((total + $(vipsheader -f width "$f" 2>/dev/null) * $(vipsheader -f height "$f" 2>/dev/null)))
  done
  awk -v t=$total 'BEGIN { printf "%.0f", t / 1e6 }'
}
box_label() { echo "${1%x*} × ${1#*x}"; }
mib() { [ -n "${1:-}" ] && echo "$1 MiB" || echo "-"; }

{
  echo
  echo "Processor time (user + system, median of $repeat rounds), one worker; quality with"
  echo "\`--resample lanczos\` at quality 100, mean luma SSIM against a Lanczos-3 reduction of the"
  echo "full decode (worst in brackets); peak memory of one thumbnail of the 12 MP photograph."
  echo "Load average $load_before before, $load_after after, on $(nproc) shared processors."
  echo
  echo "| format | box | pixlette-batch | / vipsthumbnail | \`--resample lanczos\` | / vipsthumbnail | vipsthumbnail | SSIM lanczos | SSIM vipsthumbnail | peak pixlette-batch | peak vipsthumbnail |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|"
  for format in "${formats[@]}"; do
    read -ra files <<<"${files_of[$format]}"
    for box in "${boxes[@]}"; do
      read -r om ow _ _ <<<"$(ssim_of "$format" "$box" ours)"
      read -r vm vw _ _ <<<"$(ssim_of "$format" "$box" vips)"
      printf '| %s (%d files, %s MP) | %s | %.2f s | %s | %.2f s | %s | %.2f s | %s (%s) | %s (%s) | %s | %s |\n' \
        "${format_name[$format]}" ${#files[@]} "$(megapixels_of "$format")" "$(box_label "$box")" \
        "${cpu[ours-$format-$box]}" "$(ratio "${cpu[ours-$format-$box]}" "${cpu[vips-$format-$box]}")" \
        "${cpu[lanczos-$format-$box]}" "$(ratio "${cpu[lanczos-$format-$box]}" "${cpu[vips-$format-$box]}")" \
        "${cpu[vips-$format-$box]}" "$om" "$ow" "$vm" "$vw" \
        "$(mib "${peak_of[ours-$format-$box]:-}")" "$(mib "${peak_of[vips-$format-$box]:-}")"
    done
  done
  echo
  echo "| peak memory, one thumbnail | box | pixlette-batch | \`--resample lanczos\` | vipsthumbnail |"
  echo "|---|---|---|---|---|"
  for entry in "${memory_keys[@]}"; do
    key=${entry%%:*}
    name_var=memory_file_$key
    [ -n "${!name_var:-}" ] || continue
    for box in "${boxes[@]}"; do
      printf '| %s | %s | %s | %s | %s |\n' "${!name_var}" "$(box_label "$box")" \
        "$(mib "${peak_of[ours-$key-$box]}")" "$(mib "${peak_of[lanczos-$key-$box]}")" \
        "$(mib "${peak_of[vips-$key-$box]}")"
    done
  done
} | tee "$work/table.md"

{
  echo
  echo "Each round's processor time (s), and the median wall-clock time:"
  echo
  for name in "${timed[@]}"; do
    # shellcheck disable=SC2086
    printf -- '- %s:%s (wall %s s)\n' "$name" "${times[$name]}" "$(median ${walls[$name]})"
  done
} | tee "$work/rounds.md"

echo
echo "== goals (reported, not failed)"
{
verdict() { awk -v c="$1" 'BEGIN { print (c ? "met" : "MISSED") }'; }
measured=()  # the formats beside JPEG that were measured
for format in "${formats[@]}"; do [ "$format" = jpeg ] || measured+=("$format"); done
for format in "${measured[@]}"; do
  for box in "${boxes[@]}"; do
    r=$(ratio "${cpu[ours-$format-$box]}" "${cpu[vips-$format-$box]}")
    echo "${format_name[$format]} $(box_label "$box"): processor time ${cpu[ours-$format-$box]} s vs ${cpu[vips-$format-$box]} s, $r x (goal <= 0.8): $(verdict "$(awk -v r="$r" 'BEGIN { print (r <= 0.8) }')")"
  done
done
for format in "${measured[@]}"; do
  for box in "${boxes[@]}"; do
    read -r om _ _ _ <<<"$(ssim_of "$format" "$box" ours)"
    read -r vm _ _ _ <<<"$(ssim_of "$format" "$box" vips)"
    echo "${format_name[$format]} $(box_label "$box"): SSIM --resample lanczos $om vs vipsthumbnail $vm (goal >=): $(verdict "$(awk -v a="$om" -v b="$vm" 'BEGIN { print (a >= b) }')")"
  done
done
for format in png tiff; do
  for box in "${boxes[@]}"; do
    p=${peak_of[ours-${format}20-$box]:-}
    [ -z "$p" ] || echo "20 MP ${format_name[$format]} at $(box_label "$box"): $p MiB (goal <= 32 MiB): $(verdict "$(awk -v p="$p" 'BEGIN { print (p <= 32) }')")"
  done
done
p=${peak_of[ours-heic-400x300]:-} v=${peak_of[vips-heic-400x300]:-}
[ -z "$p" ] || echo "12 MP HEIC at 400 × 300: $p MiB vs vipsthumbnail $v MiB (goal <=): $(verdict "$(awk -v p="$p" -v v="$v" 'BEGIN { print (p <= v) }')")"
for box in "${boxes[@]}"; do
  p=${peak_of[ours-avif-$box]:-} v=${peak_of[vips-avif-$box]:-}
  [ -z "$p" ] || echo "12 MP AVIF at $(box_label "$box"): $p MiB vs vipsthumbnail $v MiB, $(ratio "$p" "$v") x (goal <= 0.5): $(verdict "$(awk -v p="$p" -v v="$v" 'BEGIN { print (p <= v / 2) }')")"
done
for box in "${boxes[@]}"; do
  p=${peak_of[ours-jxl-$box]:-} v=${peak_of[vips-jxl-$box]:-}
  [ -z "$p" ] || echo "12 MP JPEG XL at $(box_label "$box"): $p MiB vs vipsthumbnail $v MiB, $(ratio "$p" "$v") x (goal <= 0.8): $(verdict "$(awk -v p="$p" -v v="$v" 'BEGIN { print (p <= 0.8 * v) }')")"
done
} | tee "$work/goals.txt"

if [ -n "$results" ]; then
  {
    echo "# pixlette-batch --all-formats against vipsthumbnail"
    echo
    echo "\`bench/formats-bench.sh${arguments:+ $arguments}\`, $(date -u '+%Y-%m-%d %H:%M UTC'),"
    echo "pixlette-batch $revision,"
    echo "$(vipsthumbnail --vips-version 2>/dev/null | head -1), corpus${corpus:+ \`$(basename "$corpus")\`}${extra:+ \`$(basename "$extra")\`}."
    cat "$work/table.md"
    echo
    echo "## Goals (reported, not failed)"
    echo
    sed 's/^/- /' "$work/goals.txt"
    cat "$work/rounds.md"
  } > "$results"
  echo "== written to $results"
fi
