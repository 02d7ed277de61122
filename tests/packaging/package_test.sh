#!/usr/bin/env bash
# Builds the Debian package as a user would (a Release build for /usr, in a
# build folder of its own) and checks it without installing it: the files it
# holds, its control fields, Depends computed from what the programs link
# and load on this release,
# the AppStream metadata and the desktop entry, the unpacked programs, and
# lintian.
# usage: package_test.sh SOURCE_DIR BUILD_DIR VERSION
set -u
source_dir=$1 build_dir=$2 version=$3
# shellcheck source=tests/packaging/checks.sh
source "$(dirname "$0")/checks.sh"

id=org.pixlette.Pixlette
arch=$(dpkg --print-architecture)
deb=$build_dir/pixlette_$version-1_$arch.deb

echo "== building $deb"
launcher=()
command -v ccache >/dev/null &&
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
rm -f "$deb"
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DPIXLETTE_TESTS=OFF -DPIXLETTE_GUI=ON "${launcher[@]}" >"$work/configure.log" ||
  { cat "$work/configure.log"; fail "configure"; finish; }
cmake --build "$build_dir" -j"$(nproc)" --target package >"$work/build.log" 2>&1 ||
  { tail -50 "$work/build.log"; fail "cmake --build --target package"; finish; }
[ -f "$deb" ] || { fail "no $deb"; finish; }

echo "== contents"
# Every file and link, without the folders: the package's whole payload.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort >"$work/files"
sed 's/^/  /' "$work/files"
for size in 16 24 32 48 64 128 256; do
  echo "usr/share/icons/hicolor/${size}x$size/apps/pixlette.png"
done >"$work/expected"
cat >>"$work/expected" <<EOF
usr/bin/pixlette
usr/bin/pixlette-batch
usr/bin/pixlette-thumbnailer
usr/share/thumbnailers/pixlette.thumbnailer
usr/share/man/man1/pixlette-thumbnailer.1.gz
usr/share/applications/$id.desktop
usr/share/metainfo/$id.metainfo.xml
usr/share/man/man1/pixlette.1.gz
usr/share/man/man1/pixlette-batch.1.gz
usr/share/man/ja/man1/pixlette-batch.1.gz
usr/share/locale/ja/LC_MESSAGES/pixlette-batch.mo
usr/share/pixlette/help/index.html
usr/share/bash-completion/completions/pixlette-batch
usr/share/zsh/vendor-completions/_pixlette-batch
usr/share/doc/pixlette/changelog.Debian.gz
usr/share/doc/pixlette/copyright
usr/share/lintian/overrides/pixlette
EOF
sort -o "$work/expected" "$work/expected"
diff -u "$work/expected" "$work/files" || fail "the package does not hold the files expected"
# Modes and owners as dpkg leaves them: root's, folders and programs 755,
# the rest 644.
dpkg-deb -c "$deb" | awk '
  $2 != "root/root" { print "owner", $2, $6; next }
  $1 ~ /^d/ { if ($1 != "drwxr-xr-x") print "mode", $1, $6; next }
  $6 ~ /usr\/bin\// { if ($1 != "-rwxr-xr-x") print "mode", $1, $6; next }
  $1 != "-rw-r--r--" { print "mode", $1, $6 }' >"$work/modes"
[ -s "$work/modes" ] && fail "owners or modes:$(cat "$work/modes")"

echo "== control"
dpkg-deb -f "$deb" | tee "$work/control"
field() { dpkg-deb -f "$deb" "$1"; }
# FIELD VALUE pairs the control file must hold exactly.
while read -r name value; do
  [ "$(field "$name")" = "$value" ] || fail "$name is '$(field "$name")', not '$value'"
done <<EOF
Package pixlette
Version $version-1
Architecture $arch
Section graphics
Priority optional
Maintainer Pixlette developers <developers@pixlette.org>
Homepage https://pixlette.org/
EOF
description=$(field Description)
summary=$(echo "$description" | head -n 1)
[ -n "$summary" ] && [ ${#summary} -le 80 ] || fail "no short description of at most 80 characters: '$summary'"
[ "$(echo "$description" | tail -n +2 | wc -w)" -ge 40 ] || fail "no long description"
echo "$description" | tail -n +2 | grep -qx ' \.' || fail "the long description has no paragraph break"

# Depends: the packages of the libraries the two programs link, and of the
# plugins they load.
dpkg-deb -x "$deb" "$work/root"
for program in pixlette pixlette-batch pixlette-thumbnailer; do
  readelf -d "$work/root/usr/bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
done | sort -u >"$work/needed"
while read -r library; do
  path=$(ldconfig -p | awk -v lib="$library" '$1 == lib && /x86-64|x86_64/ { print $NF; exit }')
  [ -n "$path" ] || path=$(ldconfig -p | awk -v lib="$library" '$1 == lib { print $NF; exit }')
  # With /lib merged into /usr/lib, dpkg knows a library by one of its paths.
  owner=
  for candidate in "$path" "${path#/usr}" "/usr${path#/usr}" "$(realpath "$path")"; do
    owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1)
    [ -n "$owner" ] && break
  done
  [ -n "$owner" ] || fail "no package holds $library ($path)"
  echo "$owner"
done <"$work/needed" | sort -u >"$work/linked_packages"
field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u >"$work/depends"
echo "linked: $(tr '\n' ' ' <"$work/linked_packages")"
comm -23 "$work/linked_packages" "$work/depends" >"$work/undeclared"
[ -s "$work/undeclared" ] &&
  fail "Depends lacks the packages of linked libraries: $(tr '\n' ' ' <"$work/undeclared")"
# Debian 13 renamed some of them (t64): NAME|NAME13.
for package in libjpeg62-turbo libheif1 libwebp7 libwebpdemux2 libwebpmux3 \
    'libpng16-16|libpng16-16t64' libtiff6 libgif7 libqt6widgets6 libqt6gui6 \
    'libqt6core6|libqt6core6t64' libc6 libstdc++6; do
  tr '|' '\n' <<<"$package" | grep -Fqx -f - "$work/depends" || fail "Depends lacks $package"
done
# libjxl's package bears its version: libjxl0.7 on Debian 12, libjxl0.11 on 13.
grep -qx 'libjxl0\.[0-9]*' "$work/depends" || fail "Depends lacks libjxl"

# Beside them, what the programs load at run time: libheif's codec plugins
# where this release's libheif loads its codecs so (Debian 13), and the
# libraries they open by name (libjxl), no other package. With libheif given
# only the plugins of those packages, the unpacked pixlette-batch reads HEIC
# and AVIF and writes AVIF.
include_dir=$(pkg-config --variable=includedir libheif)
plugin_dir=$(sed -n 's/^#define LIBHEIF_PLUGIN_DIRECTORY "\(.*\)"$/\1/p' "$include_dir/libheif/heif_version.h")
mkdir "$work/plugins"
: >"$work/plugin_packages"
while read -r package; do
  plugins=$(dpkg -L "$package" 2>/dev/null | grep "^${plugin_dir:-/nonexistent}/[^/]*\.so$")
  if [ -z "$plugins" ]; then
    # A library the programs open by its run-time name, which they hold.
    opened=
    for library in $(dpkg -L "$package" 2>/dev/null | grep '/lib[^/]*\.so\.[0-9.]*$'); do
      soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
      [ -n "$soname" ] && grep -qaF "$soname" "$work/root/usr/bin/pixlette-batch" &&
        opened=$soname
    done
    if [ -z "$opened" ]; then
      fail "Depends names $package, which holds neither a linked library, a libheif plugin nor a library the programs open"
      continue
    fi
    echo "$package" >>"$work/plugin_packages"
    continue
  fi
  for plugin in $plugins; do ln -s "$plugin" "$work/plugins/"; done
  echo "$package" >>"$work/plugin_packages"
done < <(comm -13 "$work/linked_packages" "$work/depends")
echo "loaded at run time: $(tr '\n' ' ' <"$work/plugin_packages")"
sort -o "$work/plugin_packages" "$work/plugin_packages"
bash "$source_dir/tools/install-deps.sh" --list run | sort >"$work/run_group"
diff -u "$work/run_group" "$work/plugin_packages" ||
  fail "Depends names other run-time packages than tools/install-deps.sh's run group of this release"
mkdir "$work/originals" "$work/thumbnails"
cp "$source_dir/tests/data/heif_thumbnail_64x48.heic" "$source_dir/tests/data/avif_yuv420_65x49.avif" \
  "$work/originals/"
LIBHEIF_PLUGIN_PATH=$work/plugins "$work/root/usr/bin/pixlette-batch" --all-formats --format avif \
  "$work/originals" "$work/thumbnails" >"$work/plugins.log" 2>&1 ||
  { cat "$work/plugins.log"; fail "with the plugins of Depends alone, HEIC and AVIF do not make AVIF thumbnails"; }
for name in tnyheif_thumbnail_64x48.avif tnyavif_yuv420_65x49.avif; do
  file -b "$work/thumbnails/$name" 2>/dev/null | grep -q AVIF || fail "no AVIF thumbnail $name"
done

# Each with the least version its symbols need, as dpkg-shlibdeps writes.
field Depends | tr ',' '\n' | grep -v '(>= ' | grep -v '^ *$' >"$work/unversioned"
[ -s "$work/unversioned" ] && fail "Depends without a version: $(tr '\n' ' ' <"$work/unversioned")"

echo "== unpacked"
root=$work/root
[ "$("$root/usr/bin/pixlette-batch" --version)" = "Pixlette $version" ] ||
  fail "the packaged pixlette-batch does not run"
for program in pixlette pixlette-batch pixlette-thumbnailer; do
  file -b "$root/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
# The window looks for its manual beside its own folder: there it must be.
help_dir=$(strings "$root/usr/bin/pixlette" | grep -x '[./]*/share/pixlette/help' | head -n 1)
[ -n "$help_dir" ] || fail "the window holds no relative path to share/pixlette/help"
[ "$(realpath -m "$root/usr/bin/$help_dir")" = "$root/usr/share/pixlette/help" ] ||
  fail "the window looks for its manual in usr/bin/$help_dir, not usr/share/pixlette/help"
[ -f "$root/usr/share/pixlette/help/index.html" ] || fail "no manual at usr/share/pixlette/help"
for page in man1/pixlette man1/pixlette-batch ja/man1/pixlette-batch; do
  zcat "$root/usr/share/man/$page.1.gz" | head -n 20 | grep -q '^\.TH ' ||
    fail "$page.1.gz is not a manual page"
done
# A Japanese run of the packaged program, under a Japanese locale made here:
# it finds its catalogue in usr/share/locale beside its own folder.
sh "$source_dir/tests/cli/make_locales.sh" "$work/locales" || fail "no Japanese locale to run under"
said=$(LOCPATH=$work/locales LC_ALL= LANGUAGE= LANG=ja_JP.UTF-8 \
  "$root/usr/bin/pixlette-batch" "$work/no-such-folder" 2>&1)
[ $? -eq 75 ] || fail "the packaged pixlette-batch did not give 75 for a missing ORIGINALS"
[ "$said" = "pixlette-batch: $work/no-such-folder: そのファイルもフォルダーもありません" ] ||
  fail "the packaged pixlette-batch said, in Japanese: $said"
LOCPATH=$work/locales LC_ALL= LANGUAGE= LANG=ja_JP.UTF-8 "$root/usr/bin/pixlette-batch" --help |
  head -n 1 | grep -qx '使い方: pixlette-batch \[オプション\]... ORIGINALS \[DEST\]' ||
  fail "the packaged pixlette-batch's help is not Japanese"

# The file managers' entry names the packaged thumbnailer, which runs.
thumbnailer=$root/usr/share/thumbnailers/pixlette.thumbnailer
grep -qx 'TryExec=/usr/bin/pixlette-thumbnailer' "$thumbnailer" ||
  fail "pixlette.thumbnailer does not try /usr/bin/pixlette-thumbnailer"
grep -qx 'Exec=/usr/bin/pixlette-thumbnailer -s %s %u %o' "$thumbnailer" ||
  fail "pixlette.thumbnailer does not run /usr/bin/pixlette-thumbnailer"
"$root/usr/bin/pixlette-thumbnailer" -s 32 "$source_dir/tests/data/avif_alpha.avif" "$work/t.png" ||
  fail "the packaged pixlette-thumbnailer does not run"

# bash-completion loads a command's completion, at its first use, from the
# folder it names itself.
completions=$(pkg-config --variable=completionsdir bash-completion)
[ -f "$root$completions/pixlette-batch" ] ||
  fail "no completion where bash-completion looks for it ($completions)"

entry=$root/usr/share/applications/$id.desktop
hints=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $hints"
[ -z "$hints" ] || fail "desktop-file-validate: $hints"
grep -qx 'Icon=pixlette' "$entry" || fail "the entry's icon is not the packaged one"
grep -qx 'Exec=pixlette %F' "$entry" || fail "the entry does not start the packaged window"
# "Open with" offers the window for a JPEG file and for a folder.
grep -qx 'MimeType=image/jpeg;inode/directory;' "$entry" ||
  fail "the entry does not open JPEG files and folders"

metainfo=$root/usr/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$work/validate" 2>&1 ||
  { cat "$work/validate"; fail "appstreamcli validate"; }
# What a software centre needs of it, read with an XML parser.
python3 - "$metainfo" "$version" "$id" >"$work/metainfo" 2>&1 <<'EOF' || { cat "$work/metainfo"; fail "metainfo"; }
import sys
import xml.etree.ElementTree as ET

path, version, cid = sys.argv[1:]
root = ET.parse(path).getroot()
LANG = "{http://www.w3.org/XML/1998/namespace}lang"
errors = []

def check(condition, message):
    if not condition:
        errors.append(message)

check(root.get("type") == "desktop-application", "not a desktop-application")
check(root.findtext("id") == cid, "id is not " + cid)
launch = root.find("launchable")
check(launch is not None and launch.get("type") == "desktop-id"
      and launch.text == cid + ".desktop", "the launchable is not " + cid + ".desktop")
for tag in ("summary", "description/p"):
    langs = {e.get(LANG) for e in root.findall(tag) if (e.text or "").strip()}
    check(None in langs and "ja" in langs, tag + " not in English and Japanese: " + str(langs))
check(root.findtext("project_license") == "MIT", "the project licence is not MIT")
check(root.find("content_rating[@type='oars-1.1']") is not None, "no OARS content rating")
check(root.find("releases/release[@version='%s']" % version) is not None,
      "no release " + version)
image = root.findtext("screenshots/screenshot[@type='default']/image")
check(bool(image) and image.startswith("https://"), "no default screenshot")
binaries = {e.text for e in root.findall("provides/binary")}
check(binaries == {"pixlette", "pixlette-batch"}, "provides " + str(binaries))
print("\n".join(errors))
sys.exit(1 if errors else 0)
EOF

# The copyright file in Debian's machine-readable format, every file under
# the licence of the sources' LICENSE (MIT, which Debian calls Expat), its
# text in full.
copyright=$root/usr/share/doc/pixlette/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
# paragraph FIRST_LINE: the paragraph of the file that starts with that line.
paragraph() { awk -v first="$1" 'BEGIN { RS = "" } $0 ~ "^" first "\n" { print }' "$copyright"; }
paragraph 'Files: \*' | grep -qx 'License: Expat' || fail "the copyright file puts no Files: * under Expat"
# The words of a licence text, without the file's indent and "." lines.
words() { sed -E 's/^ \.?//' | tr -s ' \n' '  '; }
[ "$(paragraph 'License: Expat' | tail -n +2 | words)" = \
  "$(sed -n '/^Permission/,$p' "$source_dir/LICENSE" | words)" ] ||
  fail "the copyright file's licence text is not that of LICENSE"

echo "== lintian"
# As root lintian warns that it runs as root; that line is no finding.
lintian --info --display-level '>=pedantic' --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1
status=$?
grep -v 'running with root privileges' "$work/lintian"
grep -q '^E: ' "$work/lintian" && fail "lintian reports errors"
[ "$status" -eq 0 ] || fail "lintian exits with $status"

finish
