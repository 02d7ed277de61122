/*
 * Runs ReadDroppedPaths over a real folder tree built in a temporary directory and compares its
 * answer with a table of expected results. Each row gives the dropped paths in order and the kind,
 * folder and names that should come back. The tree has to exist before the table runs, since the
 * rows differ in whether a path is a folder, a file, a link or absent.
 */
#include "browse/dropped_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/test_support.h"

namespace pixlette {
namespace {

using Kind = DroppedPaths::Kind;
using Names = std::vector<std::string>;

// What a drop asks for: the first folder alone, or the first file with the
// other files of its folder; the rest is passed by without a word.
TEST(DroppedPaths, TheFirstFolderOrTheFirstFilesFolderDecides) {
  const test::TempDir dir;
  for (const char* name : {"p/a.JPG", "p/b.JPG", "q/x.JPG", "top.JPG"}) dir.Write(name);
  dir.MakeDir("p/sub");
  // The row for this link expects the path of the link itself as the folder, not the path of q
  // that it points to.
  std::filesystem::create_symlink(dir.Path() / "q", dir.Path() / "link");
  const std::string root = dir.Str();
  const auto at = [&](const std::string& relative) { return root + "/" + relative; };
  const struct {
    const char* what;
    std::vector<std::string> paths;
    Kind kind;
    // Expected without a closing slash, so "p/" comes back as "p"; the root alone keeps its "/".
    // It stays empty for kNothing.
    std::string folder;
    // Bare file names relative to folder, in order of first appearance: b, a, b gives b, a. Folder
    // drops leave it empty.
    Names names;
  } cases[] = {
      {"nothing", {}, Kind::kNothing, "", {}},
      {"a folder", {at("p")}, Kind::kFolder, at("p"), {}},
      {"a folder with its slash", {at("p/")}, Kind::kFolder, at("p"), {}},
      {"the root", {"/"}, Kind::kFolder, "/", {}},
      {"two folders: the first", {at("q"), at("p")}, Kind::kFolder, at("q"), {}},
      {"a folder before files", {at("p/sub"), at("p/a.JPG")}, Kind::kFolder, at("p/sub"), {}},
      {"a link to a folder", {at("link")}, Kind::kFolder, at("link"), {}},
      {"files of one folder, in the order given, each once",
       {at("p/b.JPG"), at("p/a.JPG"), at("p/b.JPG")}, Kind::kFiles, at("p"),
       {"b.JPG", "a.JPG"}},
      {"files of other folders and a folder after a file are passed by",
       {at("p/a.JPG"), at("q/x.JPG"), at("p/sub"), at("top.JPG"), at("p/b.JPG")}, Kind::kFiles,
       at("p"), {"a.JPG", "b.JPG"}},
      {"what is not there, then a file",
       {at("none.JPG"), "", "relative/a.JPG", at("q/x.JPG")}, Kind::kFiles, at("q"), {"x.JPG"}},
      {"a file of the root's folder", {at("top.JPG")}, Kind::kFiles, root, {"top.JPG"}},
      {"nothing that is there", {at("none"), at("p/none.JPG")}, Kind::kNothing, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DroppedPaths dropped = ReadDroppedPaths(c.paths);
    EXPECT_EQ(dropped.kind, c.kind);
    EXPECT_EQ(dropped.folder, c.folder);
    EXPECT_EQ(dropped.names, c.names);
  }
}

}  // namespace
}  // namespace pixlette
