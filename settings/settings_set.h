// The six values of a settings set: the keys the window writes them under,
// and the reading of a whole set for pixlette-batch.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/ini_file.h"
#include "thumbnail/thumbnail_settings.h"

namespace pixlette {

// The keys are the names of the window's controls whose values they hold, in
// the order they are written and read.
inline constexpr const char* kOrgDirKey = "txtOrgDir";
inline constexpr const char* kNailDirKey = "txtNailDir";
inline constexpr const char* kBeforeKey = "txtBefore";
inline constexpr const char* kQualityKey = "SpnQuality";
inline constexpr const char* kSizeXKey = "txtSizeX";
inline constexpr const char* kSizeYKey = "txtSizeY";

// The window's options menu keeps each of its four items under the item's
// name, written after the six keys. The Windows forerunner reads its keys by
// name and passes these by.
inline constexpr const char* kSmoothKey = "Smooth1";
inline constexpr const char* kAutoOrientKey = "AutoOrient1";
inline constexpr const char* kCropKey = "Crop1";
inline constexpr const char* kAllFormatsKey = "AllFormats1";
// The items added later, after those four: going on past a file that fails,
// the thumbnails' format and the metadata they carry. Format1 and Metadata1
// hold pixlette-batch's keywords ("webp", "public").
inline constexpr const char* kSkipErrorsKey = "SkipErrors1";
inline constexpr const char* kFormatKey = "Format1";
inline constexpr const char* kMetadataKey = "Metadata1";

// The options menu's items as a set keeps them; all off is the forerunner's
// window.
struct SetOptions {
  bool smooth = false;        // Lanczos-3 from a reduced decode, colours into sRGB
  bool auto_orient = false;   // each thumbnail turned upright by its EXIF orientation
  bool crop = false;          // the box filled, the photo's centre cut to it
  bool every_format = false;  // every picture Pixlette reads listed, not only *.JPG
  bool skip_errors = false;   // the batch goes on past a file that fails
  const OutputFormat* format = &kJpegOutput;  // never null
  MetadataPolicy metadata = MetadataPolicy::kNone;

  bool operator==(const SetOptions&) const = default;
};

// The options of the set: an item is on when its key holds an integer other
// than 0 (the Windows profile's booleans, "1" and "0"); a missing key, or one
// that holds no integer, leaves it off. The format and the metadata policy
// are their keyword (letter case aside); a missing key, or one that holds
// another text, leaves JPEG and no metadata.
SetOptions ReadSetOptions(const TIniFile& ini, const std::string& name);

// The keys a save writes for the options, after the six values: an item that
// is on as "1"; one that is off as "0" only where the set has its key
// already, so that a set the forerunner wrote, saved with every item off,
// stays as it was, byte for byte. Likewise the format and the policy: their
// keyword, but "jpeg" and "none" only where the set has the key.
std::vector<std::pair<std::string, std::string>> SetOptionValues(const TIniFile& ini,
                                                                  const std::string& name,
                                                                  const SetOptions& options);

// The values a set holds, each absent when the set has no such key.
struct SettingsSetValues {
  std::optional<std::string> originals;   // txtOrgDir
  std::optional<std::string> thumbnails;  // txtNailDir
  std::optional<std::string> prefix;      // txtBefore
  std::optional<std::string> quality;     // SpnQuality, as written
  std::optional<std::string> size_x;      // txtSizeX
  std::optional<std::string> size_y;      // txtSizeY
  SetOptions options;                     // the options menu's keys
};

// True when the file holds a set of that name (names compared as the reader
// finds sections: blanks at the ends left out, ASCII letters without case),
// however many sets come before it.
bool HasSettingsSet(const TIniFile& ini, const std::string& name);

// The keys of the set, read as the window reads them.
SettingsSetValues ReadSettingsSet(const TIniFile& ini, const std::string& name);

}  // namespace pixlette
