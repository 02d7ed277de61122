#!/usr/bin/env bash
# Runs the README's test command (or another command) on Debian 13 (trixie),
# whatever this machine's release: makes a fresh Debian 13 root with
# mmdebstrap (the bare system and apt, nothing of Pixlette's), copies this
# working tree into it as it stands (the files git tracks or would track,
# changes included) and runs the command there as root, where it installs
# what it needs itself, as on a fresh machine.
#
#   tools/debian13-root.sh [--keep DIR] [COMMAND [ARG...]]   default: ./test.sh
#   tools/debian13-root.sh --enter DIR [COMMAND [ARG...]]    default: bash
#
# --keep DIR makes the root in DIR (new or empty) and keeps it afterwards,
# to look into or to enter again with --enter (which copies nothing anew).
# Otherwise the root is made below ${TMPDIR:-/var/tmp} and removed at the end.
#
# Each run starts from a fresh root, and needs nothing of an earlier run; two
# caches make later runs on the same machine faster, and may be shared by
# runs at the same time: the Debian packages downloaded (copied into each
# root and back) and the compiler's (ccache), in
# ${PIXLETTE_DEBIAN13_CACHE:-~/.cache/pixlette-debian13}. The command runs
# with the root as the / of a mount namespace of its own, with /proc and
# /dev/pts bound from this machine: nothing stays mounted when it ends,
# however it ends.
#
# Needs root (mmdebstrap, chroot, mounts): uses sudo when not run as root.
# Exits with the command's status.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 [--keep DIR] [COMMAND [ARG...]]" >&2
  echo "       $0 --enter DIR [COMMAND [ARG...]]" >&2
  exit 2
}
keep= enter=
case "${1-}" in
  --keep) [ $# -ge 2 ] || usage; keep=$2; shift 2 ;;
  --enter) [ $# -ge 2 ] || usage; enter=$2; shift 2 ;;
  -*) usage ;;
esac
if [ "$(id -u)" -ne 0 ]; then
  exec sudo PIXLETTE_DEBIAN13_CACHE="${PIXLETTE_DEBIAN13_CACHE:-$HOME/.cache/pixlette-debian13}" \
    CI="${CI-}" "$0" ${keep:+--keep "$keep"} ${enter:+--enter "$enter"} "$@"
fi

cache=${PIXLETTE_DEBIAN13_CACHE:-$HOME/.cache/pixlette-debian13}
mkdir -p "$cache/apt" "$cache/ccache"
source_inside=/src/pixlette

# run_inside ROOT COMMAND...: COMMAND in the root, in the source folder, with
# the mounts it needs in a mount namespace of its own. The root becomes that
# namespace's / (pivot_root, not chroot), as a machine's is: the tests that
# bind-mount a folder, or mount a small disk in a user namespace of their
# own, can do so there too.
run_inside() {
  local root=$1
  shift
  unshare --mount --propagation private bash -euo pipefail -c '
    root=$1 cache=$2 source_inside=$3
    shift 3
    mount --bind "$root" "$root"
    mount --bind /proc "$root/proc"
    mount --bind /dev/pts "$root/dev/pts"
    mkdir -p "$root/root/.cache/ccache"
    mount --bind "$cache/ccache" "$root/root/.cache/ccache"
    cd "$root"
    pivot_root . mnt
    exec /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin CI="$CI" \
      CCACHE_DIR=/root/.cache/ccache CMAKE_C_COMPILER_LAUNCHER=ccache \
      CMAKE_CXX_COMPILER_LAUNCHER=ccache \
      /bin/bash -c "umount -l /mnt || exit 125; cd \"\$1\" 2>/dev/null || cd /; shift; exec \"\$@\"" \
      _ "$source_inside" "$@"
  ' _ "$root" "$cache" "$source_inside" "$@"
}

if [ -n "$enter" ]; then
  [ -x "$enter/usr/bin/apt-get" ] || { echo "$0: $enter is no root made by --keep" >&2; exit 2; }
  [ $# -gt 0 ] || set -- bash
  CI=${CI-} run_inside "$enter" "$@"
  exit
fi
[ $# -gt 0 ] || set -- ./test.sh

tools/install-deps.sh --root
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  [ -z "$(ls -A "$keep")" ] || { echo "$0: $keep is not empty" >&2; exit 2; }
  root=$(realpath "$keep")
else
  root=$(mktemp -d "${TMPDIR:-/var/tmp}/pixlette-debian13.XXXXXX")
  # Nothing is mounted below it out here: the mounts lived in their own
  # namespaces. --one-file-system all the same.
  trap 'rm -rf --one-file-system "$root"' EXIT
fi

started=$SECONDS
echo "== a fresh Debian 13 root in $root"
# The bare system, apt, and mount (which every installed Debian system has;
# run_inside needs its umount), from the packages the cache holds where it
# holds them. They stay in the root's own apt cache (the essential ones
# too), and so do the package lists, so that apt installs at once. mmdebstrap's own
# mounts, too, live in a namespace of their own. Runs at the same time on
# one machine share the cache: they read it together, and write it one at a
# time (flock).
flock --shared "$cache/lock" \
  unshare --mount --propagation private mmdebstrap --quiet --variant=apt --include=mount \
  --skip=essential/unlink --skip=cleanup/apt \
  --setup-hook='mkdir -p "$1/var/cache/apt/archives"' \
  --setup-hook="sync-in '$cache/apt' /var/cache/apt/archives/" \
  trixie "$root"
echo "== the root took $((SECONDS - started)) s; this working tree copied in"
mkdir -p "$root$source_inside"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' path; do [ -e "$path" ] && printf '%s\0' "$path"; done |
  tar -c --null -T - | tar -x -C "$root$source_inside"

echo "== $* (Debian $(cat "$root/etc/debian_version"))"
status=0
CI=${CI-} run_inside "$root" "$@" || status=$?
# The packages the root downloaded go into the cache, in place of other
# versions of theirs; those no longer in the archive go.
CI= run_inside "$root" apt-get autoclean -qq || true
flock "$cache/lock" bash -c '
  for deb in "$1"/var/cache/apt/archives/*.deb; do
    [ -e "$deb" ] || continue
    name=$(basename "$deb")
    [ -e "$2/$name" ] && continue
    for other in "$2/${name%%_*}"_*.deb; do [ -e "$other" ] && rm -f "$other"; done
    cp "$deb" "$2/.$name" && mv "$2/.$name" "$2/$name"
  done' _ "$root" "$cache/apt" || echo "$0: the package cache was not brought up to date" >&2
echo "== Debian 13: $* exited $status after $((SECONDS - started)) s"
exit "$status"
