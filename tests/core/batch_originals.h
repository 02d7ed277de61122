// The originals both batches' tests make thumbnails of.
#pragma once

#include <filesystem>
#include <string>

#include "tests/core/test_support.h"
#include "thumbnail/geometry.h"
#include "thumbnail/picture.h"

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

}  // namespace pixlette::test
