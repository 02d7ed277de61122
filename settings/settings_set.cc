#include "settings/settings_set.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace pixlette {
namespace {

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameSetName(std::string_view a, std::string_view b) {
  a = Trimmed(a);
  b = Trimmed(b);
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return FoldCase(x) == FoldCase(y); });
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
  const std::vector<std::string> names = ini.ReadSections();
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& listed) { return SameSetName(listed, name); });
}

SettingsSetValues ReadSettingsSet(const TIniFile& ini, const std::string& name) {
  return {Read(ini, name, kOrgDirKey),  Read(ini, name, kNailDirKey), Read(ini, name, kBeforeKey),
          Read(ini, name, kQualityKey), Read(ini, name, kSizeXKey),   Read(ini, name, kSizeYKey)};
}

}  // namespace pixlette
