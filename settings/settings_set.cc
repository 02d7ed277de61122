#include "settings/settings_set.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "settings/ini_document.h"

namespace pixlette {
namespace {

// Set names match as the file's reader matches section names.
bool SameSetName(std::string_view a, std::string_view b) {
  return EqualsIgnoreCase(TrimBlanks(a), TrimBlanks(b));
}

// No value holds a line break, so a read that answers this default found no key.
constexpr const char* kAbsent = "\n";

std::optional<std::string> Read(const TIniFile& ini, const std::string& set, const char* key) {
  std::string value = ini.ReadString(set, key, kAbsent);
  if (value == kAbsent) return std::nullopt;
  return value;
}

}  // namespace

bool HasSettingsSet(const TIniFile& ini, const std::string& name) {
  const std::vector<std::string> names = ini.ReadAllSections();
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& listed) { return SameSetName(listed, name); });
}

SettingsSetValues ReadSettingsSet(const TIniFile& ini, const std::string& name) {
  return {Read(ini, name, kOrgDirKey),  Read(ini, name, kNailDirKey), Read(ini, name, kBeforeKey),
          Read(ini, name, kQualityKey), Read(ini, name, kSizeXKey),   Read(ini, name, kSizeYKey)};
}

}  // namespace pixlette
