// The cache's entries: named by GLib's MD5 of the URI, written whole with
// the modes the standard asks for, looked up as GLib looks them up.
#include "desktop/thumbnail_cache.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/file_uri.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// An entry as written for the original in the state, its pixels a small grey
// square.
std::vector<uint8_t> Entry(const std::string& uri, const OriginalState& state) {
  RgbImage image{2, 2, std::vector<uint8_t>(12, 128)};
  return EncodePng(image, {}, CacheEntryText(uri, state, "image/jpeg", 4000, 3000));
}

TEST(ThumbnailCache, EntriesAreNamedByGlibsMd5OfTheUri) {
  // The standard's own example first.
  EXPECT_EQ(CacheEntryName("file:///home/jens/photos/me.png"),
            "c6ee772d9e49320e97ec29a7eb5b1697.png");
  for (const std::string& path :
       {std::string("/tmp/a b.jpg"), std::string("/写真/(1)&x.jpg"), std::string("/x\xff\x80.jpg"),
        "/" + std::string(5000, 'n')}) {
    const std::string uri = FileUri(path);
    char* md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), -1);
    EXPECT_EQ(CacheEntryName(uri), std::string(md5) + ".png") << uri;
    g_free(md5);
  }
}

TEST(ThumbnailCache, SizesByTheNamesUsersGuess) {
  const std::pair<const char*, std::optional<CacheSize>> cases[] = {
      {"normal", CacheSize::kNormal},   {"128", CacheSize::kNormal},
      {"large", CacheSize::kLarge},     {"LARGE", CacheSize::kLarge},
      {"256", CacheSize::kLarge},       {"x-large", CacheSize::kXLarge},
      {"xlarge", CacheSize::kXLarge},   {"512", CacheSize::kXLarge},
      {"xx-large", CacheSize::kXXLarge}, {"XXLarge", CacheSize::kXXLarge},
      {"1024", CacheSize::kXXLarge},    {"huge", std::nullopt},
      {"", std::nullopt},               {"200", std::nullopt},
      {"x-larg", std::nullopt},         {"0128", std::nullopt},
  };
  for (const auto& [name, size] : cases) EXPECT_EQ(CacheSizeNamed(name), size) << name;
  EXPECT_STREQ(CacheFolderName(CacheSize::kXXLarge), "xx-large");
  EXPECT_EQ(CacheSide(CacheSize::kXLarge), 512);
}

// The cache's folder as the XDG base directory rules give it: an
// XDG_CACHE_HOME that is not absolute counts as unset.
TEST(ThumbnailCache, FolderComesFromXdgCacheHomeThenHome) {
  const std::pair<CacheEnvironment, std::string> cases[] = {
      {{"/c", "/h"}, "/c/thumbnails"},
      {{"/c/", "/h"}, "/c/thumbnails"},
      {{"", "/h"}, "/h/.cache/thumbnails"},
      {{"relative/c", "/h/"}, "/h/.cache/thumbnails"},
      {{"", ""}, ""},
      {{"c", "h"}, ""},
  };
  for (const auto& [environment, folder] : cases) {
    EXPECT_EQ(ThumbnailCacheFolder(environment), folder)
        << environment.xdg_cache_home << " " << environment.home;
  }
}

// An entry goes in whole, the user's alone, with no temporary file left; the
// folders the cache makes are the user's alone too.
TEST(ThumbnailCache, EntriesAndFoldersAreTheUsersAlone) {
  const test::TempDir dir;
  const mode_t old_umask = ::umask(0);  // the modes come from the cache, not the umask
  const ThumbnailCache cache(dir.Str() + "/.cache/thumbnails", CacheSize::kLarge);
  const std::string uri = FileUri("/photos/a.jpg");
  const std::vector<uint8_t> png = Entry(uri, {1700000000, 1234});
  cache.Put(uri, png);
  cache.PutFailure(FileUri("/photos/b.jpg"), {1700000000, 99});
  ::umask(old_umask);
  const fs::path entry = cache.EntryPath(uri);
  EXPECT_EQ(entry, fs::path(dir.Str() + "/.cache/thumbnails/large") / CacheEntryName(uri));
  EXPECT_EQ(test::ReadFile(entry), std::string(png.begin(), png.end()));
  EXPECT_EQ(ModeOf(entry), 0600u);
  EXPECT_EQ(ModeOf(cache.FailurePath(FileUri("/photos/b.jpg"))), 0600u);
  for (const char* folder : {"/.cache", "/.cache/thumbnails", "/.cache/thumbnails/large",
                             "/.cache/thumbnails/fail", "/.cache/thumbnails/fail/pixlette-" PIXLETTE_VERSION}) {
    EXPECT_EQ(ModeOf(dir.Str() + folder), 0700u) << folder;
  }
  EXPECT_EQ(test::NamesIn(dir.Str() + "/.cache/thumbnails/large"),
            (std::set<std::string>{CacheEntryName(uri)}));
}

// Current while the URI, the modification time and the size all match;
// gone stale when any of them changes; a failure entry answers alike, and
// a written entry takes its place.
TEST(ThumbnailCache, LookupFindsCurrentStaleAndFailedEntries) {
  const test::TempDir dir;
  const ThumbnailCache cache(dir.Str(), CacheSize::kNormal);
  const std::string uri = FileUri("/photos/写真 1.jpg");
  const OriginalState state{1700000000, 5000};
  EXPECT_EQ(cache.Lookup(uri, state), CacheLookup::kMissing);
  cache.Put(uri, Entry(uri, state));
  EXPECT_EQ(cache.Lookup(uri, state), CacheLookup::kCurrent);
  EXPECT_EQ(cache.Lookup(uri, {state.mtime + 1, state.size}), CacheLookup::kMissing);
  EXPECT_EQ(cache.Lookup(uri, {state.mtime, state.size + 1}), CacheLookup::kMissing);
  EXPECT_EQ(cache.Lookup(uri, {0, state.size}), CacheLookup::kMissing);
  // Another size's folder holds nothing of it.
  EXPECT_EQ(ThumbnailCache(dir.Str(), CacheSize::kLarge).Lookup(uri, state), CacheLookup::kMissing);

  const std::string broken = FileUri("/photos/broken.jpg");
  cache.PutFailure(broken, state);
  EXPECT_EQ(cache.Lookup(broken, state), CacheLookup::kFailed);
  EXPECT_EQ(cache.Lookup(broken, {state.mtime + 60, state.size}), CacheLookup::kMissing);
  cache.Put(broken, Entry(broken, state));
  EXPECT_EQ(cache.Lookup(broken, state), CacheLookup::kCurrent);
  EXPECT_FALSE(fs::exists(cache.FailurePath(broken)));

  // An entry that another URI with the same MD5 would have written: one
  // whose Thumb::URI is not this one is no entry of it.
  test::WriteFile(cache.EntryPath(uri), [&] {
    const std::vector<uint8_t> other = Entry(FileUri("/photos/other.jpg"), state);
    return std::string(other.begin(), other.end());
  }());
  EXPECT_EQ(cache.Lookup(uri, state), CacheLookup::kMissing);
}

// The text chunks read as GLib reads them: the keys exactly as written
// (digits only, no sign, no padding), a size checked only where one is
// said, a file cut short or of another kind describing nothing, and text
// past the first few kilobytes still found.
TEST(ThumbnailCache, EntriesAreReadAsGlibReadsThem) {
  const std::string uri = FileUri("/p/a.jpg");
  const OriginalState state{1700000000, 77};
  const auto with_text = [](const std::vector<PngText>& text) {
    return EncodePng(RgbImage{1, 1, {1, 2, 3}}, {}, text);
  };
  struct Case {
    const char* label;
    std::vector<PngText> text;
    bool describes;
  };
  const Case cases[] = {
      {"all keys", CacheEntryText(uri, state, "", 0, 0), true},
      {"no size said", {{"Thumb::URI", uri}, {"Thumb::MTime", "1700000000"}}, true},
      {"keys the other way round", {{"Thumb::MTime", "1700000000"}, {"Thumb::URI", uri}}, true},
      {"no modification time", {{"Thumb::URI", uri}, {"Thumb::Size", "77"}}, false},
      {"no URI", {{"Thumb::MTime", "1700000000"}}, false},
      {"time with a sign", {{"Thumb::URI", uri}, {"Thumb::MTime", "+1700000000"}}, false},
      {"time with a leading zero", {{"Thumb::URI", uri}, {"Thumb::MTime", "01700000000"}}, false},
      {"time with a fraction", {{"Thumb::URI", uri}, {"Thumb::MTime", "1700000000.5"}}, false},
      {"wrong size", {{"Thumb::URI", uri}, {"Thumb::MTime", "1700000000"}, {"Thumb::Size", "78"}},
       false},
      {"URI of another letter case", {{"Thumb::URI", "FILE:///p/a.jpg"}, {"Thumb::MTime", "1700000000"}},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescribesOriginal(with_text(c.text), uri, state), c.describes) << c.label;
  }
  const std::vector<uint8_t> good = with_text(CacheEntryText(uri, state, "", 0, 0));
  EXPECT_FALSE(DescribesOriginal(std::span(good).first(40), uri, state));
  EXPECT_FALSE(DescribesOriginal(Bytes("GIF89a"), uri, state));
  // A size said only after the pixels is one GLib never reads: it does
  // not count against the entry.
  {
    std::vector<uint8_t> late = with_text({{"Thumb::URI", uri}, {"Thumb::MTime", "1700000000"}});
    const std::vector<uint8_t> other = with_text({{"Thumb::Size", "78"}});
    // other's tEXt chunk, spliced in before late's IEND.
    const size_t text_at = 33, text_length = 12 + 11 + 1 + 2;
    late.insert(late.end() - 12, other.begin() + text_at, other.begin() + text_at + text_length);
    EXPECT_TRUE(DescribesOriginal(late, uri, state));
  }
  // A URI of 6000 bytes puts the chunks past the head that Lookup reads first.
  const test::TempDir dir;
  const ThumbnailCache cache(dir.Str(), CacheSize::kNormal);
  const std::string long_uri = FileUri("/" + std::string(6000, 'x') + ".jpg");
  cache.Put(long_uri, Entry(long_uri, state));
  EXPECT_EQ(cache.Lookup(long_uri, state), CacheLookup::kCurrent);
  EXPECT_EQ(cache.Lookup(long_uri, {state.mtime, 1}), CacheLookup::kMissing);
}

}  // namespace
}  // namespace pixlette
