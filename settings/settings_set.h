// The six values of a settings set: the keys the window writes them under,
// and the reading of a whole set for pixlette-batch.
#pragma once

#include <optional>
#include <string>

#include "settings/ini_file.h"

namespace pixlette {

// The keys are the names of the window's controls whose values they hold, in
// the order they are written and read.
inline constexpr const char* kOrgDirKey = "txtOrgDir";
inline constexpr const char* kNailDirKey = "txtNailDir";
inline constexpr const char* kBeforeKey = "txtBefore";
inline constexpr const char* kQualityKey = "SpnQuality";
inline constexpr const char* kSizeXKey = "txtSizeX";
inline constexpr const char* kSizeYKey = "txtSizeY";

// The values a set holds, each absent when the set has no such key.
struct SettingsSetValues {
  std::optional<std::string> originals;   // txtOrgDir
  std::optional<std::string> thumbnails;  // txtNailDir
  std::optional<std::string> prefix;      // txtBefore
  std::optional<std::string> quality;     // SpnQuality, as written
  std::optional<std::string> size_x;      // txtSizeX
  std::optional<std::string> size_y;      // txtSizeY
};

// True when the file holds a set of that name (names compared as the reader
// finds sections: blanks at the ends left out, ASCII letters without case),
// however many sets come before it.
bool HasSettingsSet(const TIniFile& ini, const std::string& name);

// The keys of the set, read as the window reads them.
SettingsSetValues ReadSettingsSet(const TIniFile& ini, const std::string& name);

}  // namespace pixlette
