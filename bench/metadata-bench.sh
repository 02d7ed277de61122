#!/usr/bin/env bash
# What --metadata costs: JPEG thumbnails with `--metadata keep` (and public)
# against the default, which carries none.
#
#   bench/metadata-bench.sh [--photos DIR] [--repeat N] [--binary PATH]
#
#   --photos DIR   the *.JPG files of DIR instead of the 48 photographs that
#                  bench/make-corpus.sh --full makes (in bench/corpus-full)
#   --repeat N     timed rounds (default 10); the median of each is reported
#   --binary PATH  this pixlette-batch instead of building one (Release)
#
# Two folders: the photographs as shipped (some carry EXIF, XMP or a
# profile, most little), and the same photographs each carrying the blocks of
# tests/data/metadata_ii.jpg (EXIF with GPS, a maker note and an embedded
# thumbnail, XMP, IPTC, an ICC profile) after their own header, so that every
# photograph's metadata is read, rewritten and written.
#
# Processor time (user + system) of `pixlette-batch --quiet --jobs 1` at 128 x
# 128, files in the kernel's cache: every round runs every command once
# through hyperfine, in an order that rotates from round to round, so that a
# busy moment of a shared machine falls on all of them alike.
#
# Goal, reported and not failed: keep at most 1.05 x the default's time.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

repeat=10 binary= photos_dir=
photo_bench_options metadata-bench "$@"

tools/install-deps.sh --bench
command -v hyperfine >/dev/null || { echo "metadata-bench: needs hyperfine" >&2; exit 1; }
if [ -z "$binary" ]; then
  build_bench pixlette-batch
  binary=build-bench/bin/pixlette-batch
fi
if [ -z "$photos_dir" ]; then
  ensure_corpus full bench/corpus-full
  photos_dir=bench/corpus-full/photos
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The fixture's segments between its APP0 and its quantisation tables,
# spliced in after each photograph's own APP0 (or SOI).
mkdir -p "$work/shipped" "$work/carrying"
python3 - tests/data/metadata_ii.jpg "$photos_dir" "$work/shipped" "$work/carrying" <<'PY'
import os, shutil, struct, sys
fixture, photos, shipped, carrying = sys.argv[1:]

def segments(data):
    at, out = 2, []
    while data[at] == 0xFF and data[at + 1] != 0xDA:
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        out.append((data[at + 1], data[at:at + 2 + length]))
        at += 2 + length
    return out

blocks = b"".join(s for m, s in segments(open(fixture, "rb").read()) if m in (0xE1, 0xE2, 0xED))
for name in sorted(os.listdir(photos)):
    if not name.endswith(".JPG"):
        continue
    shutil.copy(os.path.join(photos, name), os.path.join(shipped, name))
    data = open(os.path.join(photos, name), "rb").read()
    at = 2
    if data[2:4] == b"\xff\xe0":
        at = 4 + struct.unpack(">H", data[4:6])[0]
    open(os.path.join(carrying, name), "wb").write(data[:at] + blocks + data[at:])
PY
count=$(find "$work/shipped" -name '*.JPG' | wc -l)
with_exif=0
for photo in "$work"/shipped/*.JPG; do
  if python3 -c 'import sys; d=open(sys.argv[1],"rb").read(65536); sys.exit(0 if b"Exif\0\0" in d else 1)' "$photo"; then
    with_exif=$((with_exif + 1))
  fi
done
echo "== $count photographs, $with_exif of them with an EXIF block as shipped"

declare -A command times walls
timed=()
for folder in shipped carrying; do
  for policy in none keep public; do
    name=$folder-$policy
    mkdir -p "$work/out-$name"
    command[$name]="$binary --window --quiet --jobs 1 --metadata $policy $work/$folder $work/out-$name"
    timed+=("$name")
  done
done
# One untimed round puts the files in the kernel's cache.
for name in "${timed[@]}"; do ${command[$name]}; done

for ((round = 0; round < repeat; round++)); do
  processor_round "$round" "$work/round.csv"
  echo "   round $((round + 1)) of $repeat, load average $(cut -d' ' -f1-3 /proc/loadavg)"
done

# The median of each round's own ratio too: both commands of a round ran
# within seconds of each other, so a busy spell of the machine cancels out.
paired() {
  # shellcheck disable=SC2086
  median $(paste -d' ' <(printf '%s\n' $1) <(printf '%s\n' $2) | awk '{ printf "%.4f\n", $1 / $2 }')
}
printf '\n| photographs | --metadata | processor time (median) | / none | / none, median of the rounds | rounds |\n'
printf '|---|---|---|---|---|---|\n'
for folder in shipped carrying; do
  # shellcheck disable=SC2086
  base=$(median ${times[$folder-none]})
  for policy in none keep public; do
    # shellcheck disable=SC2086
    m=$(median ${times[$folder-$policy]})
    printf '| %s | %s | %.2f s | %s | %.2f | %s |\n' "$folder" "$policy" "$m" "$(ratio "$m" "$base")" \
      "$(paired "${times[$folder-$policy]}" "${times[$folder-none]}")" \
      "$(printf '%.2f ' ${times[$folder-$policy]})"
  done
done
