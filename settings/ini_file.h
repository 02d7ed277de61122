// The settings file: an INI file of named sections (the settings sets) and
// their keys, in Shift-JIS (CP932) with CR LF line ends, laid out as the
// Windows profile functions write it, so that files move both ways between
// this program and its Windows forerunner. ini_document.h gives the reading
// and writing rules and when a file is UTF-8 instead.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/disk_interface.h"

namespace pixlette {

// The set that holds the values used last: the name used wherever a set name
// would be empty, and the set-name field's first text.
inline constexpr const char* kDefaultSetName = "前回使用したの設定";

// A value (and a default) comes back through this many bytes: at most 2,047
// bytes of the file's encoding, never a character cut in two.
inline constexpr size_t kValueBufferSize = 2048;
// The section names come back through this many bytes: every name and a zero
// byte after it, and a final zero byte.
inline constexpr size_t kSectionsBufferSize = 16384;
// A set name of the set-name list fits in 4,095 bytes.
inline constexpr size_t kSetNameBufferSize = 4096;

// The settings-file object: it holds nothing but the path, and every call
// reads or writes the file anew, so a change made by hand is seen at once.
class TIniFile {
 public:
  explicit TIniFile(std::string path, DiskInterface& disk = RealDisk());
  const std::string& FileName() const { return path_; }

  // The value of the key in the section, or default_value when the file, the
  // section or the key is missing, or the file cannot be read; never raises.
  // Cut to kValueBufferSize - 1 bytes (a default that CP932 holds counts its
  // CP932 bytes, any other its UTF-8 bytes).
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& default_value) const;

  // The section names in file order, duplicates kept, through the
  // kSectionsBufferSize rule: names that do not fit are left out, the last
  // that fits in part comes cut short. A section without a name ("[]") is
  // not listed: in the zero-separated buffer it would end the list. Empty
  // without a file.
  std::vector<std::string> ReadSections() const;

  // Writes the keys of one section in one go, in order: a key that is there
  // gets the new value in its place, a new key goes to the end of its
  // section, a missing section to the end of the file, and the file is
  // created if missing. The new file is written beside the old one and
  // renamed over it, so any failure leaves the old file as it was; a
  // replaced file keeps its mode (and, where allowed, its owner), a link is
  // followed to its target. Raises Exception "<path> に書き込めません" when
  // the file cannot be read or written (a read-only file or folder, a full
  // disk), and also when a text cannot be held in the file: a line break or
  // zero byte anywhere, a key with "=" or starting with "[" or ";".
  void WriteStrings(const std::string& section,
                    const std::vector<std::pair<std::string, std::string>>& values);
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

 private:
  std::string path_;
  DiskInterface* disk_;
};

}  // namespace pixlette
