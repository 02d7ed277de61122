// File URIs held to GLib's own, byte for byte: the cache entry of a file is
// the MD5 of this text, so a URI that differs from GLib's in one escape names
// an entry that no file manager ever looks up.
#include "desktop/file_uri.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/paths.h"

namespace pixlette {
namespace {

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree>;

std::string GlibUri(const std::string& absolute_path) {
  GString_ uri(g_filename_to_uri(absolute_path.c_str(), nullptr, nullptr));
  return uri ? uri.get() : "<refused>";
}

// What a file manager calls the file given by this path.
std::string GioUri(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GString_ uri(g_file_get_uri(file));
  g_object_unref(file);
  return uri.get();
}

// The names that file managers meet and that escape in more ways than one.
const std::vector<std::string> kAwkwardNames = {
    "IMG_0001.JPG",
    "with space.jpg",
    "写真 (1)&x.jpg",
    "a#b%c?d.jpg",
    "50%.jpg",
    "%41.jpg",
    "semi;colon=equals+plus,comma$@!'*~.jpg",
    "\"quotes\" <angles> [brackets] {braces} |pipe\\back`tick^.jpg",
    std::string("Shift-JIS \x8E\xCA\x90\x5E.jpg"),  // 写真 in Shift-JIS: not UTF-8
    std::string("latin-1 caf\xE9.jpg"),
    std::string("\x7F\x01tab\there.jpg"),
    "trailing dot.",
    "..dots..",
};

// Every byte but NUL and "/" in a name, one at a time: the escape table
// itself, all of it, against GLib's.
TEST(FileUri, EveryByteIsEscapedAsGlibEscapesIt) {
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == '/') continue;
    const std::string path = std::string("/x") + static_cast<char>(byte) + "y";
    EXPECT_EQ(FileUri(path), GlibUri(path)) << "byte " << byte;
  }
}

TEST(FileUri, AwkwardNamesAsGlibWritesThem) {
  for (const std::string& name : kAwkwardNames) {
    for (const std::string& folder : {std::string("/tmp/"), std::string("/写真/2024 夏/")}) {
      const std::string path = folder + name;
      EXPECT_EQ(FileUri(path), GlibUri(path)) << path;
    }
  }
}

// A path as a user types it, relative, doubled or dotted, named as GIO
// names the file: the canonical absolute path, its links left alone.
TEST(FileUri, PathsTypedAnyWayAreNamedAsGioNamesThem) {
  const std::string current = CurrentFolder();
  ASSERT_FALSE(current.empty());
  const std::vector<std::string> paths = {
      "photo.jpg",       "./photo.jpg",        "sub/../photo.jpg", "../up.jpg",
      "a//b/./c.jpg",    "/tmp/x/",            "/tmp//x",          "//tmp/x",
      "///tmp/x",        "/..",                "/../../x",         "/",
      "写真 (1)&x.jpg",  "./a#b%c?d.jpg",      "dir/",             "/tmp/./../tmp/y",
  };
  for (const std::string& path : paths) {
    EXPECT_EQ(FileUri(CanonicalFileName(path, current)), GioUri(path)) << path;
  }
}

// A URI back to its path: every name above and back, as GLib reads it; and
// what GLib refuses, or reads as another machine's file, is refused.
TEST(FileUri, UrisReadBackToTheirPathsAsGlibReadsThem) {
  for (const std::string& name : kAwkwardNames) {
    const std::string path = "/tmp/" + name;
    const std::string uri = FileUri(path);
    EXPECT_EQ(PathOfFileUri(uri), path) << uri;
    GString_ glib(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
    ASSERT_TRUE(glib) << uri;
    EXPECT_EQ(glib.get(), path);
  }
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///tmp/a%20b", "/tmp/a b"},
      {"FILE:///tmp/a", "/tmp/a"},
      {"file://localhost/tmp/a", "/tmp/a"},
      {"file://LocalHost/tmp/a", "/tmp/a"},
      {"file:/tmp/a", "/tmp/a"},
      {"file:///tmp/%e5%86%99", "/tmp/写"},
      {"file:///tmp/a%2Fb", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},
      {"file:///tmp/a%G1", std::nullopt},
      {"file:///tmp/a%4", std::nullopt},
      {"file:///tmp/a%", std::nullopt},
      {"file://example.org/tmp/a", std::nullopt},
      {"file://", std::nullopt},
      {"http:///tmp/a", std::nullopt},
      {"/tmp/a", std::nullopt},
      {"file:tmp/a", std::nullopt},
  };
  // A NUL byte, which no C string of GLib's can hold, names no path.
  EXPECT_EQ(PathOfFileUri(std::string("file:///tmp/a\0b", 16)), std::nullopt);
  // Nor does a URI with a fragment, which no file's URI has (GIO writes a
  // "#" of a name as "%23"): Debian 12's GLib (2.74) refuses it too, Debian
  // 13's (2.84) reads the path before it.
  EXPECT_EQ(PathOfFileUri("file:///tmp/a#b"), std::nullopt);
  {
    GString_ glib(g_filename_from_uri("file:///tmp/a#b", nullptr, nullptr));
    EXPECT_TRUE(!glib || std::string(glib.get()) == "/tmp/a") << (glib ? glib.get() : "");
  }
  for (const Case& c : cases) {
    EXPECT_EQ(PathOfFileUri(c.uri), c.path) << c.uri;
    char* host = nullptr;
    GString_ glib(g_filename_from_uri(c.uri, &host, nullptr));
    GString_ host_owner(host);
    const bool local = !host || g_ascii_strcasecmp(host, "localhost") == 0;
    // Where GLib names a local file, it names the same one.
    if (glib && local) {
      EXPECT_EQ(std::optional<std::string>(glib.get()), c.path) << c.uri;
    } else {
      EXPECT_EQ(c.path, std::nullopt) << c.uri;
    }
  }
}

}  // namespace
}  // namespace pixlette
