// The originals and the folders of the tests that make thumbnails: the
// window's batch, pixlette-batch's run and pixlette-batch itself.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "formats/picture_file.h"
#include "tests/core/test_support.h"
#include "thumbnail/geometry.h"

namespace pixlette::test {

// A 320 x 240 original, a 1000 x 5 one and a 48 x 64 one.
inline const std::string& Landscape() {
  static const std::string bytes = ReadFile(DataFile("batch-320x240.jpg"));
  return bytes;
}
inline const std::string& Sliver() {
  static const std::string bytes = ReadFile(DataFile("batch-1000x5.jpg"));
  return bytes;
}
inline const std::string& Portrait() {
  static const std::string bytes = ReadFile(DataFile("batch-48x64.jpg"));
  return bytes;
}

// The size of the picture in a file, as its header gives it.
inline ThumbSize SizeOf(const std::filesystem::path& path) {
  const PictureFile picture = PictureFile::Load(path.string());
  return {picture.Width(), picture.Height()};
}

// A batch's folders: a temporary folder holding the originals' folder and
// the thumbnails' folder, under the names a test gives them (they show in
// the paths it expects).
class BatchFolders : public ::testing::Test {
 protected:
  BatchFolders(const std::string& originals, const std::string& thumbnails)
      : org_(tmp_.MakeDir(originals)), dest_(tmp_.MakeDir(thumbnails)) {}

  // Copies a fixture of tests/data to `relative` below the originals'
  // folder, making the folders it lies in, and answers its path.
  std::filesystem::path AddOriginal(const std::string& relative,
                                    const std::string& fixture = "batch-320x240.jpg") const {
    const std::filesystem::path path = org_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(DataFile(fixture), path);
    return path;
  }

  TempDir tmp_;
  std::filesystem::path org_;
  std::filesystem::path dest_;
};

}  // namespace pixlette::test
