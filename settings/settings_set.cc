/*
 * Turns one section of the settings file into typed values, and options back into key and value
 * pairs for a save. Reading goes through one helper that tells a missing key from a stored text;
 * the option readers then map each text to a flag, a format or a policy, with a fallback for what
 * they don't recognise. Nothing here writes: the pairs are handed back to the caller. TIniFile
 * caches nothing, so each key is a fresh read of the file, and a change made between two reads can
 * show up in one result.
 */
#include "settings/settings_set.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/convert.h"
#include "core/errors.h"
#include "core/text.h"
#include "settings/ini_document.h"

namespace pixlette {
namespace {

// Set names match as the file's reader matches section names.
bool SameSetName(std::string_view a, std::string_view b) {
  // Both sides are trimmed because a caller's name may carry blanks: " Web " matches the header
  // "[web]".
  return EqualsIgnoreCase(TrimBlanks(a), TrimBlanks(b));
}

// No value holds a line break, so a read that answers this default found no key.
constexpr const char* kAbsent = "\n";

// A key with nothing after its "=" gives an empty string, not nullopt. A file that can't be read
// looks the same as one without the key.
std::optional<std::string> Read(const TIniFile& ini, const std::string& set, const char* key) {
  std::string value = ini.ReadString(set, key, kAbsent);
  if (value == kAbsent) return std::nullopt;
  return value;
}

// The four keys, each with its item.
struct OptionKey {
  const char* key;
  bool SetOptions::*item;
};
// Reading and saving both walk this table, so one row serves both, and the row order is the order
// of the saved pairs.
constexpr OptionKey kOptionKeys[] = {
    {kSmoothKey, &SetOptions::smooth},
    {kAutoOrientKey, &SetOptions::auto_orient},
    {kCropKey, &SetOptions::crop},
    {kAllFormatsKey, &SetOptions::every_format},
    {kSkipErrorsKey, &SetOptions::skip_errors},
};

// The output format whose --format keyword the value is, letter case aside;
// JPEG for none.
const OutputFormat* FormatOf(const std::optional<std::string>& value) {
  if (value) {
    for (const OutputFormat* format : OutputFormats()) {
      if (EqualsIgnoreCase(*value, format->keyword)) return format;
    }
  }
  return &kJpegOutput;
}

// The keywords of the policy, as pixlette-batch's --metadata names it; the
// first is the default.
constexpr std::pair<const char*, MetadataPolicy> kPolicies[] = {
    {"none", MetadataPolicy::kNone}, {"keep", MetadataPolicy::kKeep},
    {"public", MetadataPolicy::kPublic}};

template <typename T, size_t N>
T ReadKeyword(const std::optional<std::string>& value,
              const std::pair<const char*, T> (&keywords)[N]) {
  if (value) {
    for (const auto& [keyword, meaning] : keywords) {
      if (EqualsIgnoreCase(*value, keyword)) return meaning;
    }
  }
  return keywords[0].second;
}

template <typename T, size_t N>
const char* KeywordOf(T meaning, const std::pair<const char*, T> (&keywords)[N]) {
  for (const auto& [keyword, of] : keywords) {
    if (of == meaning) return keyword;
  }
  return keywords[0].first;
}

// The catch keeps one hand-edited text from ending the read of the whole set.
bool IsOn(const std::optional<std::string>& value) {
  if (!value) return false;
  try {
    return StrToInt(*value) != 0;
  } catch (const EConvertError&) {
    return false;
  }
}

}  // namespace

SetOptions ReadSetOptions(const TIniFile& ini, const std::string& name) {
  SetOptions options;
  for (const OptionKey& key : kOptionKeys) options.*key.item = IsOn(Read(ini, name, key.key));
  options.format = FormatOf(Read(ini, name, kFormatKey));
  options.metadata = ReadKeyword(Read(ini, name, kMetadataKey), kPolicies);
  return options;
}

std::vector<std::pair<std::string, std::string>> SetOptionValues(const TIniFile& ini,
                                                                  const std::string& name,
                                                                  const SetOptions& options) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const OptionKey& key : kOptionKeys) {
    // An off item needs its "0" where the key exists: a write leaves unnamed keys alone, so an old
    // "Crop1=1" would turn it on again.
    if (options.*key.item) {
      values.emplace_back(key.key, "1");
    } else if (Read(ini, name, key.key)) {
      values.emplace_back(key.key, "0");
    }
  }
  const auto keyword = [&](const char* key, bool is_default, const char* text) {
    if (!is_default || Read(ini, name, key)) values.emplace_back(key, text);
  };
  // The format is compared by address, not by keyword.
  keyword(kFormatKey, options.format == &kJpegOutput, options.format->keyword);
  keyword(kMetadataKey, options.metadata == MetadataPolicy::kNone,
          KeywordOf(options.metadata, kPolicies));
  return values;
}

bool HasSettingsSet(const TIniFile& ini, const std::string& name) {
  const std::vector<std::string> names = ini.ReadAllSections();
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& listed) { return SameSetName(listed, name); });
}

// The order must follow the struct's fields: the first six share a type, so a swap would still
// compile.
SettingsSetValues ReadSettingsSet(const TIniFile& ini, const std::string& name) {
  return {Read(ini, name, kOrgDirKey),  Read(ini, name, kNailDirKey),
          Read(ini, name, kBeforeKey),  Read(ini, name, kQualityKey),
          Read(ini, name, kSizeXKey),   Read(ini, name, kSizeYKey),
          ReadSetOptions(ini, name)};
}

}  // namespace pixlette
