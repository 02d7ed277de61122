// Any bytes as the settings file: reading never fails, and a write reads
// back what it wrote while every other set and value stays as it read before
// (also when the write turns the file into UTF-8); a refused write leaves the
// file's bytes alone.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "fuzz/fuzz_check.h"
#include "settings/ini_document.h"
#include "settings/ini_file.h"

namespace {

using pixlette::TIniFile;

#define CHECK(condition) pixlette::fuzz::Check(condition, #condition)

// One folder for the run, under $TMPDIR (a memory file system makes the
// saves' fsync cheap), holding one small file that every input rewrites;
// both go at exit.
std::string folder_of_run;

void RemoveFolder() {
  ::unlink((folder_of_run + "/Pixlette.ini").c_str());
  ::rmdir(folder_of_run.c_str());
}

const std::string& Folder() {
  if (folder_of_run.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pixlette-ini-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    folder_of_run = pattern;
    std::atexit(RemoveFolder);
  }
  return folder_of_run;
}

void Put(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::abort();
  }
  std::fclose(file);
}

std::string Get(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

const char* const kKeys[] = {"txtOrgDir", "txtNailDir", "txtBefore", "SpnQuality", "k", "a"};

// What can be compared before and after a write: the listed sets and their
// values of the usual keys, when none of them is near a byte limit (a file
// that turns into UTF-8 takes more bytes for the same text).
struct Snapshot {
  std::vector<std::string> sections;
  std::vector<std::string> values;  // section by section, key by key
  bool comparable = true;
};

Snapshot Take(const TIniFile& ini) {
  Snapshot snapshot;
  snapshot.sections = ini.ReadSections();
  size_t listed = 0;
  for (const std::string& section : snapshot.sections) {
    listed += section.size() + 1;
    for (const char* key : kKeys) {
      snapshot.values.push_back(ini.ReadString(section, key, "\n<none>"));
      if (snapshot.values.back().size() >= pixlette::kValueBufferSize / 3) {
        snapshot.comparable = false;
      }
    }
  }
  if (listed + 1024 >= pixlette::kSectionsBufferSize) snapshot.comparable = false;
  return snapshot;
}

bool ListedBefore(const Snapshot& snapshot, const std::string& name) {
  for (const std::string& section : snapshot.sections) {
    if (pixlette::EqualsIgnoreCase(section, name)) return true;
  }
  return false;
}

// Writes `value` under `key` into `section` and checks the file afterwards.
void WriteAndCheck(TIniFile& ini, const std::string& section, const std::string& key,
                   const std::string& value) {
  const std::string before_bytes = Get(ini.FileName());
  const Snapshot before = Take(ini);
  try {
    ini.WriteStrings(section, {{key, value}, {"txtSizeX", "128"}});
  } catch (const pixlette::Exception&) {
    CHECK(Get(ini.FileName()) == before_bytes);
    return;
  }
  const std::string listed_name(pixlette::TrimBlanks(section));
  CHECK(ini.ReadString(section, key, "\n<none>") == value);
  CHECK(ini.ReadString(listed_name, "txtSizeX", "\n<none>") == "128");

  const Snapshot after = Take(ini);
  if (!before.comparable || listed_name.empty() || section.size() > 1024) return;
  std::vector<std::string> expected = before.sections;
  if (!ListedBefore(before, listed_name)) expected.push_back(listed_name);
  CHECK(after.sections == expected);
  // The written section may have been listed more than once: only the first
  // of its name takes the write, and reads of every copy see that one.
  for (size_t s = 0; s < before.sections.size(); ++s) {
    if (pixlette::EqualsIgnoreCase(before.sections[s], listed_name)) continue;
    for (size_t k = 0; k < std::size(kKeys); ++k) {
      CHECK(after.values[s * std::size(kKeys) + k] == before.values[s * std::size(kKeys) + k]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = Folder() + "/Pixlette.ini";
  Put(path, bytes);
  TIniFile ini(path);

  // Reading: any bytes, any names, never an error, never past the buffers.
  const std::vector<std::string> sections = ini.ReadSections();
  for (const std::string& section : sections) {
    for (const char* key : kKeys) {
      CHECK(ini.ReadString(section, key, "").size() <= 3 * (pixlette::kValueBufferSize - 1));
    }
  }
  CHECK(ini.ReadString("no such set", "k", "default") == "default");

  // Writing: into a listed set or a new one, a value taken from the input
  // (whatever its bytes, a line break included), then a text that Shift-JIS
  // cannot hold.
  const size_t pick = size > 0 ? data[0] : 0;
  const std::string section =
      !sections.empty() && pick % 3 != 0 ? sections[pick % sections.size()] : "新しい設定";
  const std::string value = bytes.substr(size / 2, 300);
  // A key from the input starts with "x", so it is never the other key written.
  const std::string key = pick % 5 == 0 ? "x" + bytes.substr(size > 0 ? 1 : 0, 8) : "txtOrgDir";
  WriteAndCheck(ini, section, key, value);
  WriteAndCheck(ini, "📷 " + bytes.substr(0, 4), "txtNailDir", "/home/📷/" + value.substr(0, 16));
  return 0;
}
