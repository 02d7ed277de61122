#!/bin/sh
# Installs the build into a fresh prefix, as `cmake --install BUILD --prefix P`
# does, and checks what went where: the places a desktop, man and the window
# itself look in.
# usage: install_test.sh BUILD GUI(ON|OFF) BINDIR DATADIR MANDIR LOCALEDIR HELP_FROM_BINDIR
#        LOCALES
set -eu
build=$1 gui=$2 bindir=$3 datadir=$4 mandir=$5 localedir=$6 help_from_bindir=$7 locales=$8
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$prefix"
find . -type f | sed 's|^\./||' | sort >"$prefix.installed"
trap 'rm -rf "$prefix" "$prefix.installed" "$prefix.expected"' EXIT
{
  echo "$bindir/pixlette-batch"
  echo "$bindir/pixlette-thumbnailer"
  echo "$datadir/thumbnailers/pixlette.thumbnailer"
  echo "$mandir/man1/pixlette-batch.1.gz"
  echo "$mandir/man1/pixlette-thumbnailer.1.gz"
  echo "$mandir/ja/man1/pixlette-batch.1.gz"
  echo "$localedir/ja/LC_MESSAGES/pixlette-batch.mo"
  echo "$datadir/bash-completion/completions/pixlette-batch"
  echo "$datadir/zsh/vendor-completions/_pixlette-batch"
  if [ "$gui" = ON ]; then
    echo "$bindir/pixlette"
    echo "$mandir/man1/pixlette.1.gz"
    echo "$datadir/applications/org.pixlette.Pixlette.desktop"
    echo "$datadir/metainfo/org.pixlette.Pixlette.metainfo.xml"
    echo "$datadir/pixlette/help/index.html"
    for size in 16 24 32 48 64 128 256; do
      echo "$datadir/icons/hicolor/${size}x$size/apps/pixlette.png"
    done
  fi
} | sort >"$prefix.expected"
echo "installed:"
sed 's/^/  /' "$prefix.installed"
diff -u "$prefix.expected" "$prefix.installed" || fail "not the files expected"

[ -x "$bindir/pixlette-batch" ] || fail "pixlette-batch is not executable"
[ "$("$bindir/pixlette-batch" --version)" = "Pixlette 1.1" ] || fail "installed pixlette-batch does not run"
# The file managers' entry names the thumbnailer where it was installed.
thumbnailer="$datadir/thumbnailers/pixlette.thumbnailer"
grep -qx "TryExec=$prefix/$bindir/pixlette-thumbnailer" "$thumbnailer" ||
  fail "$thumbnailer does not try $prefix/$bindir/pixlette-thumbnailer"
grep -qx "Exec=$prefix/$bindir/pixlette-thumbnailer -s %s %u %o" "$thumbnailer" ||
  fail "$thumbnailer does not run $prefix/$bindir/pixlette-thumbnailer"
"$bindir/pixlette-thumbnailer" -s 16 "$(dirname "$0")/../data/baseline_420.jpg" "$prefix/t.png" ||
  fail "the installed pixlette-thumbnailer does not run"
rm -f "$prefix/t.png"
# man finds the pages below the prefix.
page=$(man -M "$prefix/$mandir" -w pixlette-batch) || fail "man does not find pixlette-batch"
[ "$page" = "$prefix/$mandir/man1/pixlette-batch.1.gz" ] || fail "man found $page"
# A language's pages are looked for below each folder of MANPATH (not of -M).
page=$(MANPATH="$prefix/$mandir" man -L ja -w pixlette-batch) || fail "man -L ja does not find pixlette-batch"
[ "$page" = "$prefix/$mandir/ja/man1/pixlette-batch.1.gz" ] || fail "man -L ja found $page"
# The installed program finds its catalogue below the prefix: Japanese where
# the locale asks for it.
said=$(LOCPATH=$locales LC_ALL= LANGUAGE= LANG=ja_JP.UTF-8 "$bindir/pixlette-batch" --width 0 . 2>&1) &&
  fail "a usage error passed"
[ "$said" = "pixlette-batch: --width: 幅は 1 から 8192 までです。'0' ではありません
詳しくは 'pixlette-batch --help' を見てください。" ] || fail "the installed program said: $said"
[ "$gui" = ON ] || exit 0

[ -x "$bindir/pixlette" ] || fail "pixlette is not executable"
# The window looks for its manual at this place relative to its own folder.
[ -f "$bindir/$help_from_bindir/index.html" ] || fail "no manual at $bindir/$help_from_bindir"
# Each icon is a PNG of the size its folder names.
for icon in "$datadir"/icons/hicolor/*/apps/pixlette.png; do
  size=${icon#"$datadir"/icons/hicolor/}
  size=${size%%x*}
  header=$(od -An -tx1 -j12 -N12 "$icon" | tr -d ' \n')
  [ "$header" = "$(printf '49484452%08x%08x' "$size" "$size")" ] || fail "$icon is not ${size}x$size"
done
entry="$datadir/applications/org.pixlette.Pixlette.desktop"
# Not even a hint: a missing main category only shows as one.
hints=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $hints"
[ -z "$hints" ] || fail "desktop-file-validate: $hints"
grep -qx 'Icon=pixlette' "$entry" || fail "the entry's icon is not the installed one"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$bindir/$exec_name" ] || fail "the entry starts '$exec_name', which is not installed"
echo "ok"
