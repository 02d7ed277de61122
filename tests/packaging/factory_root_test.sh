#!/usr/bin/env bash
# Installs the Debian package into a fresh root of this machine's Debian
# release (mmdebstrap: the bare system and apt, then the package with what
# apt pulls in for it, and GNOME's thumbnail factory) and has the factory
# make the thumbnails of an AVIF, a HEIC and a DNG file there, as GNOME's Files
# would: through /usr/share/thumbnailers/pixlette.thumbnailer, the
# thumbnailer run in the factory's bubblewrap sandbox with its seccomp
# filter. No gdk-pixbuf loader of HEIF or RAW is installed, so a thumbnail
# comes from Pixlette or from nowhere.
# usage: factory_root_test.sh DEB TEST_DATA
set -u
deb=$1 data=$2
# shellcheck source=tests/packaging/checks.sh
source "$(dirname "$0")/checks.sh"
[ -f "$deb" ] || { fail "no $deb (the package test makes it)"; finish; }
[ "$(id -u)" -eq 0 ] || { fail "needs root, for mmdebstrap and chroot"; finish; }

codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
cache=${PIXLETTE_ROOT_CACHE:-$HOME/.cache/pixlette-roots}/$codename
mkdir -p "$cache"
root=$work/root
echo "== a fresh Debian $codename root"
# The packages downloaded are kept for the next run; the root is not.
unshare --mount --propagation private mmdebstrap --quiet --variant=apt \
  --skip=cleanup/apt/lists \
  --setup-hook='mkdir -p "$1/var/cache/apt/archives"' \
  --setup-hook="sync-in '$cache' /var/cache/apt/archives/" \
  --customize-hook="sync-out /var/cache/apt/archives '$cache'" \
  "$codename" "$root" >"$work/mmdebstrap.log" 2>&1 ||
  { tail -20 "$work/mmdebstrap.log"; fail "mmdebstrap $codename"; finish; }
mkdir -p "$root/root/test"
cp "$deb" "$root/root/test/"
cp "$data/avif_alpha.avif" "$root/root/test/alpha.avif"
cp "$data/heif_irot_exif6.heic" "$root/root/test/IMG_0001.HEIC"
cp "$data/raw_preview_exif6.dng" "$root/root/test/DSC_0001.DNG"

# inside COMMAND...: the command in the root, with /proc and /dev/pts bound
# in a mount namespace of its own. The root becomes the namespace's / (a
# pivot, not a chroot), as on a machine of its own: the kernel lets no
# chrooted process make the namespaces of bubblewrap's sandbox.
inside() {
  unshare --mount --propagation private bash -euo pipefail -c '
    root=$1 cache=$2
    shift 2
    mount --bind "$root" "$root"
    mount --bind /proc "$root/proc"
    mount --bind /dev/pts "$root/dev/pts"
    mount --bind "$cache" "$root/var/cache/apt/archives"
    cd "$root"
    mkdir -p .host
    pivot_root . .host
    /.host/usr/bin/umount -l /.host  # the root has no umount of its own
    rmdir /.host
    exec /usr/bin/env -i HOME=/root LANG=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"
  ' _ "$root" "$cache" "$@"
}

echo "== the package and GNOME's thumbnail factory installed"
inside apt-get install -y -q --no-install-recommends "/root/test/$(basename "$deb")" \
  gir1.2-gnomedesktop-3.0 python3-gi bubblewrap shared-mime-info >"$work/apt.log" 2>&1 ||
  { tail -30 "$work/apt.log"; fail "apt-get install"; finish; }
inside ls /usr/share/thumbnailers >"$work/thumbnailers"
echo "thumbnailers: $(tr '\n' ' ' <"$work/thumbnailers")"
grep -qx pixlette.thumbnailer "$work/thumbnailers" || fail "no /usr/share/thumbnailers/pixlette.thumbnailer"

echo "== the factory's thumbnails"
cat >"$root/root/test/factory.py" <<'EOF'
import os
import sys

import gi

gi.require_version("GnomeDesktop", "3.0")
from gi.repository import Gio, GnomeDesktop  # noqa: E402

factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.LARGE)
errors = []
# file, its thumbnail's size (never enlarged; the HEIC turned upright by
# its irot, the DNG by its orientation), whether it keeps an alpha channel
for name, size, alpha in (("alpha.avif", (64, 64), True), ("IMG_0001.HEIC", (96, 128), False),
                          ("DSC_0001.DNG", (64, 96), False)):
    path = "/root/test/" + name
    uri = Gio.File.new_for_path(path).get_uri()
    mime = Gio.content_type_guess(path, open(path, "rb").read(4096))[0]
    mtime = int(os.stat(path).st_mtime)
    if not factory.can_thumbnail(uri, mime, mtime):
        errors.append(f"{name} ({mime}): the factory will not thumbnail it")
        continue
    pixbuf = factory.generate_thumbnail(uri, mime, None)
    if pixbuf is None:
        errors.append(f"{name} ({mime}): no thumbnail")
        continue
    got = (pixbuf.get_width(), pixbuf.get_height())
    if got != size or pixbuf.get_has_alpha() != alpha:
        errors.append(f"{name}: {got}, alpha {pixbuf.get_has_alpha()}, not {size}, alpha {alpha}")
    factory.save_thumbnail(pixbuf, uri, mtime, None)
    if not factory.lookup(uri, mtime):
        errors.append(f"{name}: the saved thumbnail is not found")
    print(f"{name} ({mime}): {got[0]} x {got[1]}")
print("\n".join(errors), file=sys.stderr)
sys.exit(1 if errors else 0)
EOF
inside env G_MESSAGES_DEBUG=all python3 /root/test/factory.py >"$work/factory.log" 2>&1 ||
  fail "the factory: $(grep -v '^\(Gnome\|GLib\|GLib-GIO\|GdkPixbuf\)-DEBUG' "$work/factory.log")"
grep -v -- '-DEBUG: ' "$work/factory.log" | grep -v '^$'
# Each through Pixlette's thumbnailer, in the sandbox: the factory says the
# command it runs.
launched=$(grep -c 'About to launch script: bwrap .* --seccomp .*/usr/bin/pixlette-thumbnailer -s 256 file:///tmp/gnome-desktop-file-to-thumbnail' \
  "$work/factory.log")
[ "$launched" -eq 3 ] ||
  fail "the factory did not run pixlette-thumbnailer in its sandbox for all three: $(grep 'launch script' "$work/factory.log")"
finish
