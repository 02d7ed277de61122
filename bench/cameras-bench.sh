#!/usr/bin/env bash
# What pixlette-batch --all-formats costs on camera RAW files and iOS 18 HEIC
# files, and how its thumbnails of HDR pictures compare with their SDR
# originals' (the corpus of bench/make-corpus.sh --cameras).
#
#   bench/cameras-bench.sh [--corpus DIR] [--repeat N] [--binary PATH]
#
#   --corpus DIR   the folders of bench/make-corpus.sh --cameras (default:
#                  bench/corpus-cameras, made when it is not there)
#   --repeat N     timed rounds (default 3); the median of each is reported
#   --binary PATH  this pixlette-batch instead of building one (Release)
#
# Time: processor time (user + system, children included) of one worker over
# each folder, at 128 x 128 and at 400 x 300, files in the kernel's cache,
# every command once a round through hyperfine in an order that rotates from
# round to round:
# - RAW files with the camera's preview (raw/): `pixlette-batch --all-formats
#   --quiet --jobs 1` at its default (smooth: Lanczos-3, sRGB, upright) and
#   with --resample nearest (the window's sampling), against the
#   two steps users write today, LibRaw's `simple_dcraw -e` (the preview
#   extracted into a file) and `VIPS_CONCURRENCY=1 vipsthumbnail` of it.
#   Goal: at most 0.5 x.
# - RAW files without one (raw-no-preview/): pixlette-batch (a half-size
#   develop) against `dcraw_emu -h` (LibRaw's half-size develop into a PPM
#   file) and vipsthumbnail of it. Goal: at most 0.8 x.
# - iOS 18 HEIC (heic-ios18/) against the same files as an ordinary HEIC
#   (heic-ordinary/). Goal: within 1.1 x. And which other Debian 12 tools make
#   any thumbnail of them (vipsthumbnail, heif-thumbnailer, heif-convert,
#   ImageMagick's convert).
# Peak memory (/usr/bin/time -v, maximum resident set) of one thumbnail of the
# 24-megapixel DNG file through its preview. Goal: at most 64 MiB.
# HDR (hdr/): each photograph's 400 x 300 thumbnail (the default, smooth) as it is, and of
# its PQ and its HLG AVIF: the mean luma (BT.601) of each HDR thumbnail
# against the SDR one's (goal: within 10 levels), and the samples the HDR
# thumbnail clips (255) that the SDR thumbnail holds below 250 (goal: none);
# and, where Debian's libjxl-testdata is installed, the luma of the thumbnail
# of its real HLG photograph, hdr_room.png.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

repeat=3 binary='' corpus=''
while [ $# -gt 0 ]; do
  case $1 in
    --repeat) repeat=${2:?--repeat needs a number}; shift ;;
    --binary) binary=${2:?--binary needs a path}; shift ;;
    --corpus) corpus=${2:?--corpus needs a folder}; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "cameras-bench: unknown argument '$1'" >&2; exit 2 ;;
  esac
  shift
done
check_repeat cameras-bench
tools/install-deps.sh --bench

build_bench pixlette-batch
[ -n "$binary" ] || binary=build-bench/bin/pixlette-batch
binary=$(realpath "$binary")
if [ -z "$corpus" ]; then
  corpus=bench/corpus-cameras
  ensure_corpus cameras "$corpus"
fi
corpus=$(realpath "$corpus")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), load average $(cut -d' ' -f1-3 /proc/loadavg)"

# The two steps of the peers, over files: LibRaw's tool writes its file
# beside its input, so each input is linked into a folder of the run's own.
cat > "$work/two-step.sh" <<'SH'
#!/usr/bin/env bash
# two-step.sh preview|develop BOX FOLDER FILE...
set -u
step=$1 box=$2 folder=$3
shift 3
mkdir -p "$folder"
for file in "$@"; do
  link=$folder/$(basename "$file")
  ln -sf "$file" "$link"
  if [ "$step" = preview ]; then
    simple_dcraw -e "$link" && VIPS_CONCURRENCY=1 vipsthumbnail -s "$box" -o '%s-vips.jpg' "$link.thumb.jpg"
  else
    dcraw_emu -h "$link" && VIPS_CONCURRENCY=1 vipsthumbnail -s "$box" -o '%s-vips.jpg' "$link.ppm"
  fi
done
SH
chmod +x "$work/two-step.sh"

shopt -s nullglob
raw=("$corpus"/raw/*.dng)
raw_no_preview=("$corpus"/raw-no-preview/*.dng)
[ ${#raw[@]} -gt 0 ] && [ ${#raw_no_preview[@]} -gt 0 ] ||
  { echo "cameras-bench: no DNG files in $corpus" >&2; exit 1; }

declare -a timed=()
declare -A command=() times=() cpu=()
for box in 128x128 400x300; do
  size="--width ${box%x*} --height ${box#*x}"
  ours="$binary --all-formats --quiet --jobs 1 $size"
  timed+=(raw-$box raw-nearest-$box raw-peer-$box np-$box np-peer-$box ios18-$box ordinary-$box)
  command[raw-$box]="$ours $corpus/raw $work/o/raw-$box"
  command[raw-nearest-$box]="$ours --resample nearest $corpus/raw $work/o/raw-nearest-$box"
  command[raw-peer-$box]="$work/two-step.sh preview $box $work/p/raw-$box ${raw[*]}"
  command[np-$box]="$ours $corpus/raw-no-preview $work/o/np-$box"
  command[np-peer-$box]="$work/two-step.sh develop $box $work/p/np-$box ${raw_no_preview[*]}"
  command[ios18-$box]="$ours $corpus/heic-ios18 $work/o/ios18-$box"
  command[ordinary-$box]="$ours $corpus/heic-ordinary $work/o/ordinary-$box"
  mkdir -p "$work/o/raw-$box" "$work/o/raw-nearest-$box" "$work/o/np-$box" "$work/o/ios18-$box" \
    "$work/o/ordinary-$box"
done
echo "== time, $repeat rounds"
interleaved_rounds

echo
echo "| one worker, processor time | 128 x 128 | 400 x 300 |"
echo "|---|---|---|"
row() {  # label name-prefix
  echo "| $1 | ${cpu[$2-128x128]} s | ${cpu[$2-400x300]} s |"
}
row "\`pixlette-batch\`, ${#raw[@]} DNG files with a preview" raw
row "\`pixlette-batch --resample nearest\`, the same" raw-nearest
row "\`simple_dcraw -e\` + \`vipsthumbnail\`, the same" raw-peer
echo "| pixlette-batch / the two steps | $(ratio "${cpu[raw-128x128]}" "${cpu[raw-peer-128x128]}") | $(ratio "${cpu[raw-400x300]}" "${cpu[raw-peer-400x300]}") |"
echo "| nearest / the two steps | $(ratio "${cpu[raw-nearest-128x128]}" "${cpu[raw-peer-128x128]}") | $(ratio "${cpu[raw-nearest-400x300]}" "${cpu[raw-peer-400x300]}") |"
row "\`pixlette-batch\`, ${#raw_no_preview[@]} DNG files without a preview" np
row "\`dcraw_emu -h\` + \`vipsthumbnail\`, the same" np-peer
echo "| pixlette-batch / the two steps | $(ratio "${cpu[np-128x128]}" "${cpu[np-peer-128x128]}") | $(ratio "${cpu[np-400x300]}" "${cpu[np-peer-400x300]}") |"
row "\`pixlette-batch\`, iOS 18 HEIC" ios18
row "\`pixlette-batch\`, the same as ordinary HEIC" ordinary
echo "| iOS 18 / ordinary | $(ratio "${cpu[ios18-128x128]}" "${cpu[ordinary-128x128]}") | $(ratio "${cpu[ios18-400x300]}" "${cpu[ordinary-400x300]}") |"

echo
echo "== peak memory of one thumbnail of the 24 MP DNG file"
peak() {  # command...: the maximum resident set in MiB
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident/ { printf "%.1f", $6 / 1024 }'
}
mkdir -p "$work/m" "$work/mp"
for box in 128x128 400x300; do
  echo "| $box | pixlette-batch $(peak "$binary" --all-formats --quiet --jobs 1 --width "${box%x*}" \
    --height "${box#*x}" "$corpus/raw-24mp" "$work/m") MiB | simple_dcraw -e $(peak simple_dcraw -e \
    "$(ln -sf "$corpus"/raw-24mp/*.dng "$work/mp/" && echo "$work"/mp/*.dng)") MiB |"
done

echo
echo "== iOS 18 HEIC: thumbnails the other tools make of ${#raw_no_preview[@]} files"
ios18=("$corpus"/heic-ios18/*.HEIC)
count() {  # label command-with-{}: how many of the files it makes something of
  local made=0 file out
  for file in "${ios18[@]}"; do
    out=$work/t/$(basename "$file").png
    mkdir -p "$work/t"
    rm -f "$out"
    eval "${2//\{\}/\"\$file\"}" >/dev/null 2>&1 && [ -s "$out" ] && made=$((made + 1))
  done
  echo "| $1 | $made of ${#ios18[@]} |"
}
count "VIPS_CONCURRENCY=1 vipsthumbnail" 'VIPS_CONCURRENCY=1 vipsthumbnail -s 128 -o "$out" {}'
count "heif-thumbnailer" 'heif-thumbnailer -s 128 {} "$out"'
count "heif-convert" 'heif-convert {} "$out"'
count "convert (ImageMagick)" 'convert {} -thumbnail 128x128 "$out"'
mkdir -p "$work/ios18-out"
"$binary" --all-formats --quiet "$corpus/heic-ios18" "$work/ios18-out" >/dev/null 2>&1 || true
echo "| pixlette-batch | $(find "$work/ios18-out" -name '*.jpg' | wc -l) of ${#ios18[@]} |"

echo
echo "== HDR: 400 x 300 thumbnails (the default, smooth) of each photograph, SDR and HDR"
mkdir -p "$work/hdr"
"$binary" --all-formats --quiet --quality 95 --width 400 --height 300 \
  "$corpus/hdr" "$work/hdr"
compare() {  # sdr.jpg hdr.jpg: mean luma of each, and the samples clipped
  python3 - "$1" "$2" <<'PY'
import subprocess, sys
def pixels(path):
    data = subprocess.run(['djpeg', '-pnm', path], capture_output=True, check=True).stdout
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace(): at += 1
        start = at
        while not data[at:at + 1].isspace(): at += 1
        fields.append(data[start:at])
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[at + 1:]
w, h, sdr = pixels(sys.argv[1])
w2, h2, hdr = pixels(sys.argv[2])
assert (w, h) == (w2, h2)
def luma(p): return sum(0.299 * p[i] + 0.587 * p[i + 1] + 0.114 * p[i + 2] for i in range(0, len(p), 3)) / (len(p) // 3)
clipped = sum(1 for a, b in zip(sdr, hdr) if b == 255 and a < 250)
print(f'{luma(sdr):.1f} {luma(hdr):.1f} {clipped}')
PY
}
echo "| photograph | transfer | mean luma, SDR | mean luma, HDR | difference | clipped samples |"
echo "|---|---|---|---|---|---|"
for sdr in "$work"/hdr/tny*.jpg; do
  base=$(basename "$sdr" .jpg)
  [[ $base == *-pq || $base == *-hlg ]] && continue
  for transfer in pq hlg; do
    read -r a b clipped <<<"$(compare "$sdr" "$work/hdr/$base-$transfer.jpg")"
    echo "| ${base#tny} | ${transfer^^} | $a | $b | $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%+.1f", b - a }') | $clipped |"
  done
done
room=/usr/share/libjxl-testdata/jxl/hdr_room.png  # a real HLG photograph (libjxl-testdata)
if [ -f "$room" ]; then
  mkdir -p "$work/room" "$work/room-out"
  cp "$room" "$work/room/"
  "$binary" --all-formats --quiet --quality 95 --width 400 --height 300 "$work/room" \
    "$work/room-out"
  echo "== $(basename "$room") (HLG): the thumbnail's luma, brightest, 99.9th and 99th percentiles, mean"
  djpeg -pnm "$work"/room-out/*.jpg | python3 -c '
import sys
d = sys.stdin.buffer.read()
px = d[len(b"\n".join(d.split(b"\n", 3)[:3])) + 1:]
l = sorted(0.299 * px[i] + 0.587 * px[i + 1] + 0.114 * px[i + 2] for i in range(0, len(px), 3))
print("%.0f %.0f %.0f %.1f" % (l[-1], l[int(len(l) * 0.999)], l[int(len(l) * 0.99)], sum(l) / len(l)))'
fi
echo "== load average $(cut -d' ' -f1-3 /proc/loadavg)"
