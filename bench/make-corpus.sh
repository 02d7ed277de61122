#!/usr/bin/env bash
# Builds the benchmark's corpus from photographs in Debian's wallpaper packages:
#
#   DIR/photos/            the timing set, named *.JPG: every photograph as
#                          shipped (baseline and progressive, 4-20 MP), and the
#                          large ones (8 MP and more) once more as a camera
#                          would write them (baseline, q90, 4:2:2) and as a
#                          phone would (4:2:0)
#   DIR/baseline-20mp/     one 20-megapixel baseline photograph, as shipped
#   DIR/progressive-20mp/  the same photograph made progressive (lossless)
#
# Usage: bench/make-corpus.sh [--small | --full] DIR
#   (none)   the quick timing set: 26 files, 288 megapixels, 9 progressive
#   --small  8 files, for a quick look
#   --full   48 files, 488 megapixels, 15 progressive: every photograph of
#            4 MP and more in the four packages (10 of 8 MP and more, 18 of
#            4-6 MP)
#
# Only real photographs at their own size: nothing is scaled up or drawn.
# Re-running rebuilds DIR's three folders. Needs the packages of
# tools/install-deps.sh --bench and libjpeg-turbo-progs.
set -euo pipefail

set_name=quick
case "${1:-}" in
  --small) set_name=small; shift ;;
  --full) set_name=full; shift ;;
esac
dir=${1:?usage: make-corpus.sh [--small | --full] DIR}

B=/usr/share/backgrounds
W=/usr/share/wallpapers
# label:path. The large photographs (8 MP and more) get the two re-encodings.
large="kleiber:$B/Kleiber_by_Lukas_Baubkus.jpg
seeding:$B/seeding_by_Clements_Engelhardt.jpg
dragonfly:$B/Dragonfly_by_Bolly.jpg
sunset:$B/sunset_by_Aitzol_Berasategi.jpg
bridge:$B/Bridge_by_Sander_Klootwijk.jpg
picos:$B/picosdeeuropa_by_Aitzol_Berasategi.jpg
elephants18:$B/mate/abstract/Elephants_5640x3172.jpg
infinitesea:$B/Infinite-Sea_by_Aury88.jpg
wine:$B/Wine_by_Jakkub_Mede.jpg
elephants8:$B/mate/abstract/Elephants_3840x2160.jpg"
medium="life:$B/life_by_Aitzol_Berasategi.jpg
aitzgorri:$B/aitzgorri_by_Aitzol_Berasategi.jpg
friends:$B/friends_by_Aitzol_Berasategi.jpg
analogpattern:$B/analogpattern_by_Peter_Nerlich.jpg
free:$B/free_by_Peter_Nerlich.jpg
greentock:$B/greentock_by_Peter_Nerlich.jpg
wood:$B/mate/nature/Wood.jpg
fallenleaf:$W/FallenLeaf/contents/images/2560x1600.jpg
picture0b:$B/Picture_0B_by_freespace.jpg
twowings:$B/mate/nature/TwoWings.jpg
ladybird:$B/mate/nature/LadyBird.jpg
garden:$B/mate/nature/Garden.jpg
eveningglow:$W/EveningGlow/contents/images/2560x1600.jpg
grey:$W/Grey/contents/images/2560x1600.jpg
onestandsout:$W/OneStandsOut/contents/images/2560x1600.jpg
path:$W/Path/contents/images/2560x1600.jpg
coldripple:$W/ColdRipple/contents/images/2560x1600.jpg
colorfulcups:$W/ColorfulCups/contents/images/2560x1600.jpg"
case $set_name in
  small)
    large=$(grep -E '^(kleiber|seeding|bridge):' <<<"$large")
    medium=$(grep -E '^(life|free):' <<<"$medium") ;;
  quick)
    large=$(head -n 6 <<<"$large")
    medium=$(head -n 8 <<<"$medium") ;;
esac

for tool in djpeg cjpeg jpegtran rdjpgcom; do
  command -v $tool >/dev/null || { echo "make-corpus: $tool is missing (libjpeg-turbo-progs)" >&2; exit 1; }
done

# "<w>x<h> <baseline|progressive>" of a JPEG file.
describe() {
  rdjpgcom -verbose "$1" | awk '
    /^JPEG image is/ { sub("w", "", $4); sub("h,", "", $6); size = $4 "x" $6 }
    /^JPEG process:/ { process = tolower($3) }
    END { print size, process }'
}
megapixels() { awk -v s="${1%% *}" 'BEGIN { split(s, d, "x"); printf "%d", d[1] * d[2] / 1e6 + 0.5 }'; }

add_shipped() {  # label path
  [ -f "$2" ] || { echo "make-corpus: $2 is missing (tools/install-deps.sh --bench)" >&2; exit 1; }
  cp "$2" "$dir/photos/$1-$(megapixels "$(describe "$2")")mp.JPG"
}
add_reencoded() {  # label path sampling name
  djpeg -ppm "$2" | cjpeg -quality 90 -sample "$3" \
    -outfile "$dir/photos/$1-$(megapixels "$(describe "$2")")mp-$4.JPG"
}

rm -rf "$dir/photos" "$dir/baseline-20mp" "$dir/progressive-20mp"
mkdir -p "$dir/photos" "$dir/baseline-20mp" "$dir/progressive-20mp"
while IFS=: read -r label path; do
  add_shipped "$label" "$path"
  add_reencoded "$label" "$path" 2x1 camera
  add_reencoded "$label" "$path" 2x2 phone
done <<<"$large"
while IFS=: read -r label path; do add_shipped "$label" "$path"; done <<<"$medium"

twenty=$B/Kleiber_by_Lukas_Baubkus.jpg  # 6028 x 3391, baseline 4:2:2, q92
cp "$twenty" "$dir/baseline-20mp/kleiber-20mp.JPG"
jpegtran -copy none -progressive -outfile "$dir/progressive-20mp/kleiber-20mp-progressive.JPG" "$twenty"

count=0 total=0 progressive=0
for f in "$dir"/photos/*.JPG; do
  read -r size process <<<"$(describe "$f")"
  count=$((count + 1))
  total=$((total + ${size%x*} * ${size#*x}))
  [ "$process" = progressive ] && progressive=$((progressive + 1))
done
awk -v n=$count -v t=$total -v p=$progressive -v d="$dir/photos" \
  'BEGIN { printf "%s: %d files, %.0f megapixels, %d progressive\n", d, n, t / 1e6, p }'
for f in "$dir"/baseline-20mp/*.JPG "$dir"/progressive-20mp/*.JPG; do
  echo "$f: $(describe "$f")"
done
