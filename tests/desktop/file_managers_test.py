"""The thumbnail cache that pixlette-batch fills and the thumbnailer that file
managers run, held to the programs that use them: GIO (what GNOME's Files
and every GLib program ask), GNOME's thumbnail factory (GnomeDesktop), and
the sandbox the factory runs a thumbnailer in (bubblewrap with its seccomp
filter), all through python3-gi.

usage: file_managers_test.py PIXLETTE_BATCH PIXLETTE_THUMBNAILER TEST_DATA THUMBNAILER_ENTRY
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import gi

gi.require_version("GnomeDesktop", "3.0")
from gi.repository import Gio, GLib, GnomeDesktop  # noqa: E402

BATCH, THUMBNAILER, DATA, ENTRY = sys.argv[1:5]
# GLib reads the cache folder once for the whole process, before anything
# here asks GIO: one folder for every test, emptied before each.
CACHE = tempfile.mkdtemp(prefix="pixlette-desktop-cache-")
os.environ["XDG_CACHE_HOME"] = CACHE
VERSION = subprocess.run([BATCH, "--version"], capture_output=True, text=True,
                         check=True).stdout.split()[-1]

# Originals of every format, under names that escape in every way a URI can,
# and one that is no picture at all.
ORIGINALS = {
    "写真 (1)&x.jpg": "metadata_ii.jpg",
    "a#b%c?d.png": "png_rgba8.png",
    "with space.heic": "heif_irot_exif6.heic",
    "alpha.avif": "avif_alpha.avif",
    "lossless;=.webp": "lossless_alpha_red_square.webp",
    b"caf\xe9 latin-1.jpg": "grayscale.jpg",
    "scan [lzw].tif": "scan_lzw_64x48.tif",
    "palette+.gif": "palette_64x48.gif",
    "ジェイペグXL.jxl": "photo_lossy_64x48.jxl",
}
BROKEN = "not a picture.jpg"
SIZES = {"normal": GnomeDesktop.DesktopThumbnailSize.NORMAL,
         "large": GnomeDesktop.DesktopThumbnailSize.LARGE,
         "x-large": GnomeDesktop.DesktopThumbnailSize.XLARGE,
         "xx-large": GnomeDesktop.DesktopThumbnailSize.XXLARGE}


def png_text(path):
    """The tEXt chunks of the PNG file at path, keyword to text."""
    import struct
    text = {}
    with open(path, "rb") as f:
        data = f.read()
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"tEXt":
            keyword, _, value = data[at + 8:at + 8 + length].partition(b"\0")
            text[keyword.decode("latin-1")] = value.decode("latin-1")
        at += 12 + length
    return text


def tree(folder):
    """Every file and folder below folder, with its size and time."""
    found = {}
    for root, folders, files in os.walk(os.fsencode(folder)):
        for name in folders + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            found[path] = (st.st_size, st.st_mtime_ns)
    return found


class Cache(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="pixlette-desktop-")
        self.photos = os.path.join(self.work, "photos")
        os.mkdir(self.photos)
        for name, fixture in ORIGINALS.items():
            shutil.copy(os.path.join(DATA, fixture), os.path.join(os.fsencode(self.photos),
                                                                 os.fsencode(name)))
        shutil.copy(os.path.join(DATA, "not_a_jpeg.jpg"), os.path.join(self.photos, BROKEN))
        self.cache = CACHE
        shutil.rmtree(os.path.join(CACHE, "thumbnails"), ignore_errors=True)
        os.environ["HOME"] = os.path.join(self.work, "home")

    def tearDown(self):
        shutil.rmtree(self.work)
        shutil.rmtree(os.path.join(CACHE, "thumbnails"), ignore_errors=True)

    def run_batch(self, *arguments):
        run = subprocess.run([BATCH, "--all-formats", "--report", "json", *arguments, self.photos],
                             capture_output=True, env=os.environ)
        lines = [json.loads(line) for line in run.stdout.decode().splitlines()]
        return run.returncode, {os.fsencode(entry["path"]): entry for entry in lines if "path" in entry}

    def originals(self):
        return [os.path.join(os.fsencode(self.photos), os.fsencode(name)) for name in ORIGINALS]

    def gio(self, path):
        info = Gio.File.new_for_path(path).query_info("thumbnail::*", Gio.FileQueryInfoFlags.NONE)
        return info.get_attribute_byte_string("thumbnail::path"), \
            info.get_attribute_boolean("thumbnail::is-valid")

    def test_gio_and_the_factory_find_every_entry_and_see_it_go_stale(self):
        status, report = self.run_batch("--thumbnail-cache", "large")
        self.assertEqual(status, 1, report)  # the broken original failed
        aliases = canonical_types()
        for path in self.originals():
            self.assertEqual(report[path]["status"], "written", report[path])
            entry, valid = self.gio(path)
            self.assertEqual(os.fsencode(entry), os.fsencode(report[path]["output"]))
            self.assertTrue(valid, path)
            # The entry's type is the one GIO gives the original.
            with open(path, "rb") as f:
                guessed = Gio.content_type_guess(os.fsdecode(path), f.read(4096))[0]
            written = png_text(entry).get("Thumb::Mimetype")
            self.assertEqual(aliases.get(written, written), aliases.get(guessed, guessed), path)
        # Only the cache was written: the originals' folder is as it was.
        before = tree(self.photos)
        self.assertEqual(self.run_batch("--thumbnail-cache", "large")[0], 0)
        self.assertEqual(tree(self.photos), before)
        # A changed original's entry goes stale for GIO, until the next run.
        changed = self.originals()[0]
        os.utime(changed, (1_600_000_000, 1_600_000_000))
        self.assertFalse(self.gio(changed)[1])
        status, report = self.run_batch("--thumbnail-cache", "large")
        self.assertEqual(status, 0)
        self.assertEqual(report[changed]["status"], "written")
        self.assertEqual(report[self.originals()[1]]["status"], "up-to-date")
        self.assertTrue(self.gio(changed)[1])

    def test_a_jpeg_cut_short_gets_its_entry_and_a_warning(self):
        cut = os.path.join(self.photos, "cut short.jpg")
        shutil.copy(os.path.join(DATA, "truncated.jpg"), cut)
        status, report = self.run_batch("--thumbnail-cache", "normal")
        self.assertEqual(report[os.fsencode(cut)]["status"], "written")
        self.assertEqual(report[os.fsencode(cut)].get("warning"), "cut short")
        self.assertTrue(self.gio(cut)[1])

    def test_the_factory_looks_up_each_size(self):
        for name, size in SIZES.items():
            with self.subTest(size=name):
                status, report = self.run_batch("--thumbnail-cache", name)
                factory = GnomeDesktop.DesktopThumbnailFactory.new(size)
                for path in self.originals():
                    uri = Gio.File.new_for_path(path).get_uri()
                    mtime = int(os.stat(path).st_mtime)
                    found = factory.lookup(uri, mtime)
                    self.assertEqual(found, report[path]["output"])
                    self.assertIn(f"/thumbnails/{name}/", found)
                    self.assertIsNone(factory.lookup(uri, mtime + 1))

    def test_entries_are_the_users_alone_and_failures_are_not_retried_until_changed(self):
        self.run_batch("--thumbnail-cache", "normal")
        for root, folders, files in os.walk(os.path.join(self.cache, "thumbnails")):
            self.assertEqual(os.stat(root).st_mode & 0o777, 0o700, root)
            for name in files:
                self.assertEqual(os.stat(os.path.join(root, name)).st_mode & 0o777, 0o600, name)
                self.assertFalse(name.startswith("."), name)  # no temporary file left
        failed = os.path.join(self.cache, "thumbnails", "fail", "pixlette-" + VERSION)
        self.assertEqual(len(os.listdir(failed)), 1)
        broken = os.fsencode(os.path.join(self.photos, BROKEN))
        status, report = self.run_batch("--thumbnail-cache", "normal")
        self.assertEqual(status, 0)
        self.assertEqual(report[broken]["status"], "skipped")
        self.assertEqual(report[broken]["reason"], "failed before")
        os.utime(broken, (1_600_000_000, 1_600_000_000))
        status, report = self.run_batch("--thumbnail-cache", "normal")
        self.assertEqual(status, 1)
        self.assertEqual(report[broken]["status"], "failed")


def canonical_types():
    """shared-mime-info's aliases: each alias with the type it stands for."""
    aliases = {}
    for folder in GLib.get_system_data_dirs():
        try:
            with open(os.path.join(folder, "mime", "aliases")) as f:
                for line in f:
                    alias, canonical = line.split()
                    aliases.setdefault(alias, canonical)
        except FileNotFoundError:
            pass
    return aliases


class ThumbnailerEntry(unittest.TestCase):
    """The .thumbnailer file, read as GNOME's factory and tumbler read it
    (a GLib key file), against what Pixlette's decoders read."""

    def test_names_the_program_and_types_the_decoders_read(self):
        entry = GLib.KeyFile()
        entry.load_from_file(ENTRY, GLib.KeyFileFlags.NONE)
        group = "Thumbnailer Entry"
        command = GLib.shell_parse_argv(entry.get_string(group, "Exec"))[1]
        self.assertEqual(command[0], entry.get_string(group, "TryExec"))
        self.assertEqual(os.path.realpath(command[0]), os.path.realpath(THUMBNAILER))
        self.assertEqual(command[1:], ["-s", "%s", "%u", "%o"])
        types = entry.get_string_list(group, "MimeType")
        for wanted in ("image/heif", "image/avif", "image/jxl", "image/x-adobe-dng",
                       "image/x-canon-cr2"):
            self.assertIn(wanted, types)
        self.assertEqual(len(types), len(set(types)), types)
        # Each type, as shared-mime-info tells it by a file's name and
        # content (as the factory asks GIO), is the type of fixtures that
        # Pixlette reads, at least one each thumbnailed; a camera's RAW type
        # of which no fixture can be had is a kind of image/x-dcraw whose
        # names' extension is among those pixlette-batch reads.
        aliases = canonical_types()
        by_type = {}
        for name in sorted(os.listdir(DATA)):
            path = os.path.join(DATA, name)
            if not os.path.isfile(path):  # a suite's folder of its own
                continue
            with open(path, "rb") as f:
                guessed = Gio.content_type_guess(name, f.read(4096))[0]
            by_type.setdefault(guessed, []).append(path)
        globs = shared_mime_globs()
        read = read_extensions()
        work = tempfile.mkdtemp(prefix="pixlette-entry-")
        try:
            for mime in types:
                with self.subTest(mime=mime):
                    canonical = aliases.get(mime, mime)
                    fixtures = by_type.get(canonical, [])
                    if not fixtures:
                        self.assertTrue(Gio.content_type_is_a(canonical, "image/x-dcraw"),
                                        f"no fixture of {mime}")
                        self.assertTrue(globs.get(canonical, set()) & read,
                                        f"{mime} ({globs.get(canonical)}) is not read")
                        continue
                    made = [f for f in fixtures if subprocess.run(
                        [THUMBNAILER, "-s", "64", f, os.path.join(work, "t.png")],
                        capture_output=True).returncode == 0]
                    self.assertTrue(made, f"no {mime} fixture is thumbnailed")
        finally:
            shutil.rmtree(work)


def shared_mime_globs():
    """shared-mime-info's file-name patterns: each type with its "*.ext"
    patterns, in lower case."""
    globs = {}
    for folder in GLib.get_system_data_dirs():
        try:
            with open(os.path.join(folder, "mime", "globs2")) as f:
                for line in f:
                    if line.startswith("#"):
                        continue
                    fields = line.rstrip("\n").split(":")
                    if len(fields) >= 3:
                        globs.setdefault(fields[1], set()).add(fields[2].lower())
        except FileNotFoundError:
            pass
    return globs


def read_extensions():
    """The "*.ext" patterns of every picture pixlette-batch reads, as its
    --help lists them for --all-formats (held to the formats' registry by
    the command line's tests)."""
    import re
    text = subprocess.run([BATCH, "--help"], capture_output=True, text=True,
                          env={"LC_ALL": "C.UTF-8", "PATH": "/usr/bin"}, check=True).stdout
    listed = text[text.index("--all-formats"):]
    listed = listed[:listed.index("letter case")]
    return set(re.findall(r"\*\.[a-z0-9]+", listed))


def sandbox_filter():
    """A seccomp filter as GNOME's thumbnail factory gives its thumbnailers:
    no kernel log, keyring, NUMA calls, namespaces, mounts, tracing, faked
    terminal input, or sockets but local, inet and netlink ones; written to
    a file for bwrap --seccomp."""
    import seccomp
    import termios
    refused = seccomp.SyscallFilter(defaction=seccomp.ALLOW)
    for call in ("syslog", "uselib", "personality", "acct", "modify_ldt", "quotactl",
                 "add_key", "keyctl", "request_key", "move_pages", "mbind", "get_mempolicy",
                 "set_mempolicy", "migrate_pages", "unshare", "mount", "pivot_root",
                 "perf_event_open", "ptrace"):
        refused.add_rule(seccomp.ERRNO(1), call)
    refused.add_rule(seccomp.ERRNO(1), "clone",
                     seccomp.Arg(0, seccomp.MASKED_EQ, 0x10000000, 0x10000000))
    refused.add_rule(seccomp.ERRNO(1), "ioctl",
                     seccomp.Arg(1, seccomp.MASKED_EQ, 0xFFFFFFFF, termios.TIOCSTI))
    refused.add_rule(seccomp.ERRNO(97), "socket", seccomp.Arg(0, seccomp.GE, 17))
    bpf = tempfile.TemporaryFile()
    refused.export_bpf(bpf)
    bpf.seek(0)
    return bpf


class Thumbnailer(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="pixlette-thumbnailer-")

    def tearDown(self):
        shutil.rmtree(self.work)

    def thumbnail(self, *arguments, env=None):
        return subprocess.run([THUMBNAILER, *arguments], capture_output=True, env=env)

    def test_writes_only_a_whole_png_of_at_most_the_size(self):
        cases = [
            # fixture, size, the thumbnail's size, its PNG colour type
            ("metadata_ii.jpg", 64, (48, 64), 2),          # 160 x 120, stored on its side
            ("heif_irot_exif6.heic", 256, (96, 128), 2),  # never enlarged; turned upright
            ("avif_alpha.avif", 32, (32, 32), 6),          # transparency kept: RGBA
            ("png_rgba8.png", 8, (8, 8), 6),
            ("lossless_alpha_red_square.webp", 1024, (48, 32), 6),
            ("raw_preview_exif6.dng", 256, (64, 96), 2),    # a camera's preview, turned
            ("raw_no_preview.dng", 48, (48, 32), 2),        # its raw samples developed
            ("heif_ios18_shared_references.heic", 256, (128, 96), 2),
            ("photo_lossy_64x48.jxl", 32, (32, 24), 2),
        ]
        for fixture, size, (width, height), colour_type in cases:
            with self.subTest(fixture=fixture, size=size):
                # Named as the sandbox names it: by content, whatever the name says.
                source = os.path.join(self.work, "file-to-thumbnail.jpg")
                shutil.copy(os.path.join(DATA, fixture), source)
                output = os.path.join(self.work, "out.png")
                before = set(os.listdir(self.work))
                home = os.path.join(self.work, "home")
                run = self.thumbnail("-s", str(size), Gio.File.new_for_path(source).get_uri(),
                                     output, env={"HOME": home, "PATH": "/usr/bin"})
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(set(os.listdir(self.work)), before | {"out.png"})
                png = open(output, "rb").read()
                self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(int.from_bytes(png[16:20], "big"), width)
                self.assertEqual(int.from_bytes(png[20:24], "big"), height)
                self.assertEqual(png[24:26], bytes([8, colour_type]))
                self.assertTrue(png.endswith(b"IEND\xaeB`\x82"))
                os.remove(output)

    def test_loads_libjxl_for_a_jpeg_xl_file_alone(self):
        # One process a file: a HEIC or a RAW file's does not pay for
        # loading the JPEG XL library (its highway library's start).
        for fixture, loaded in (("heif_irot_exif6.heic", False), ("raw_preview_exif6.dng", False),
                                ("metadata_ii.jpg", False), ("photo_lossy_64x48.jxl", True)):
            with self.subTest(fixture=fixture):
                output = os.path.join(self.work, "out.png")
                run = self.thumbnail("-s", "64", os.path.join(DATA, fixture), output,
                                     env={**os.environ, "LD_DEBUG": "files"})
                self.assertEqual(run.returncode, 0, run.stderr[-2000:])
                opened = [line for line in run.stderr.decode(errors="replace").splitlines()
                          if "file=libjxl.so" in line]
                self.assertEqual(bool(opened), loaded, opened)
                os.remove(output)

    def test_bad_input_fails_and_leaves_output_as_it_was(self):
        output = os.path.join(self.work, "out.png")
        # A HEIC file cut off half-way, which libheif refuses.
        cut = os.path.join(self.work, "cut.heic")
        whole = open(os.path.join(DATA, "heif_alpha.heic"), "rb").read()
        with open(cut, "wb") as f:
            f.write(whole[:len(whole) // 2])
        # A DNG file cut off where its raw samples begin, which LibRaw refuses.
        cut_raw = os.path.join(self.work, "cut.dng")
        whole = open(os.path.join(DATA, "raw_no_preview.dng"), "rb").read()
        with open(cut_raw, "wb") as f:
            f.write(whole[:len(whole) // 2])
        cases = [
            (["-s", "128", os.path.join(DATA, "not_a_jpeg.jpg"), output], 1),
            (["-s", "128", os.path.join(DATA, "truncated.jpg") + ".gone", output], 1),
            (["-s", "128", cut, output], 1),
            (["-s", "128", cut_raw, output], 1),
            (["-s", "128", "sftp://host/photo.jpg", output], 1),
            (["-s", "128", "file:///a%2Fb.jpg", output], 1),
            (["-s", "128", os.path.join(DATA, "baseline_420.jpg"),
              os.path.join(self.work, "no folder", "out.png")], 1),
            (["-s", "0", os.path.join(DATA, "baseline_420.jpg"), output], 2),
            (["-s", "many", os.path.join(DATA, "baseline_420.jpg"), output], 2),
            ([os.path.join(DATA, "baseline_420.jpg"), output], 2),
            (["-s", "128", os.path.join(DATA, "baseline_420.jpg")], 2),
        ]
        for arguments, status in cases:
            with self.subTest(arguments=arguments):
                with open(output, "wb") as f:
                    f.write(b"earlier")
                run = self.thumbnail(*arguments)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertTrue(run.stderr.startswith(b"pixlette-thumbnailer: "), run.stderr)
                self.assertEqual(open(output, "rb").read(), b"earlier")
                self.assertEqual(sorted(os.listdir(self.work)), ["cut.dng", "cut.heic", "out.png"])

    def test_runs_in_gnomes_sandbox(self):
        # As GNOME's factory runs it: only /usr, the input read-only and the
        # output's folder as /tmp, no network, no home, the seccomp filter;
        # here the program's own folder too, as it lies outside /usr.
        outside = os.path.join(self.work, "tmp")
        os.mkdir(outside)
        for fixture, extension in (("avif_alpha.avif", "avif"), ("heif_irot_exif6.heic", "heic"),
                                   ("metadata_mm.jpg", "jpg"), ("raw_no_preview.dng", "dng"),
                                   ("raw_preview_exif6.dng", "dng")):
            with self.subTest(fixture=fixture):
                source = os.path.join(DATA, fixture)
                inside = f"/tmp/gnome-desktop-file-to-thumbnail.{extension}"
                program = os.path.dirname(os.path.realpath(THUMBNAILER))
                bpf = sandbox_filter()
                command = ["bwrap", "--ro-bind", "/usr", "/usr",
                           "--ro-bind", "/etc/ld.so.cache", "/etc/ld.so.cache"]
                for folder in ("bin", "lib64", "lib", "sbin"):
                    if os.path.islink("/" + folder):
                        command += ["--symlink", os.readlink("/" + folder), "/" + folder]
                    elif os.path.isdir("/" + folder):
                        command += ["--ro-bind", "/" + folder, "/" + folder]
                command += ["--proc", "/proc", "--dev", "/dev", "--chdir", "/",
                            "--setenv", "GIO_USE_VFS", "local", "--unshare-all", "--die-with-parent",
                            "--bind", outside, "/tmp", "--ro-bind", source, inside,
                            "--ro-bind", program, program, "--seccomp", str(bpf.fileno()),
                            THUMBNAILER, "-s", "128", "file://" + inside,
                            "/tmp/gnome-desktop-thumbnailer.png"]
                # The sandbox refuses ptrace, without which LeakSanitizer (in the
                # sanitizer build) cannot look at the threads; the other tests
                # look for leaks.
                env = dict(os.environ)
                if "ASAN_OPTIONS" in env:
                    env["ASAN_OPTIONS"] += ":detect_leaks=0"
                run = subprocess.run(command, capture_output=True, pass_fds=[bpf.fileno()],
                                     env=env)
                self.assertEqual(run.returncode, 0, run.stderr)
                # The input's mount point, which bwrap made, and the thumbnail.
                self.assertEqual(sorted(os.listdir(outside)),
                                 [os.path.basename(inside), "gnome-desktop-thumbnailer.png"])
                self.assertEqual(open(os.path.join(outside, "gnome-desktop-thumbnailer.png"),
                                      "rb").read(8), b"\x89PNG\r\n\x1a\n")
                for name in os.listdir(outside):
                    os.remove(os.path.join(outside, name))


if __name__ == "__main__":
    try:
        unittest.main(argv=sys.argv[:1] + sys.argv[5:])
    finally:
        shutil.rmtree(CACHE, ignore_errors=True)
