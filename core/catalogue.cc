/*
 * Reads a GNU .mo file whole into memory and finds texts in it by binary search, working on the
 * file's bytes as they lie. Load checks once that both tables fit in the file, so later lookups
 * can read table entries unchecked; where a string lies is checked at each lookup. Catalogues are
 * kept by language in one map for the process, guarded by a mutex.
 */
#include "core/catalogue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

namespace pixlette {
namespace {

constexpr uint32_t kMagic = 0x950412de;

uint32_t Swapped(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// The folder of the running program, ending in "/"; "" when it is not known.
std::string ProgramFolder() {
  std::string executable(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", executable.data(), executable.size());
  if (length <= 0) return "";
  // readlink writes no NUL and returns the length, so the buffer is cut to it here.
  executable.resize(static_cast<size_t>(length));
  return executable.substr(0, executable.rfind('/') + 1);
}

}  // namespace

MessageCatalogue MessageCatalogue::Load(const std::string& path) {
  MessageCatalogue catalogue;
  std::ifstream file(path, std::ios::binary);
  if (!file) return catalogue;
  catalogue.data_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  // Word checks no bounds, so the header's 28 bytes must be there before the first call.
  if (catalogue.data_.size() < 28) return {};
  const uint32_t magic = catalogue.Word(0);
  if (magic != kMagic) {
    if (Swapped(magic) != kMagic) return {};
    // From here on Word swaps what it reads, so the counts and offsets below come out in this
    // machine's order.
    catalogue.swapped_ = true;
  }
  const uint32_t count = catalogue.Word(8);
  const uint32_t originals = catalogue.Word(12);
  const uint32_t translations = catalogue.Word(16);
  const uint64_t size = catalogue.data_.size();
  // Summed in 64 bits: a count of 0x20000000 times 8 is 2^32, which would wrap to 0 in 32 bits and
  // pass.
  if (uint64_t{originals} + uint64_t{count} * 8 > size ||
      uint64_t{translations} + uint64_t{count} * 8 > size) {
    return {};
  }
  catalogue.count_ = count;
  catalogue.originals_ = originals;
  catalogue.translations_ = translations;
  return catalogue;
}

uint32_t MessageCatalogue::Word(size_t offset) const {
  uint32_t v;
  std::memcpy(&v, data_.data() + offset, 4);
  return swapped_ ? Swapped(v) : v;
}

// The string of entry index of a table, up to its first NUL (a text with a
// plural holds both forms, NUL between); empty when it lies outside the file.
std::string_view MessageCatalogue::StringAt(size_t table, uint32_t index) const {
  const uint32_t length = Word(table + size_t{index} * 8);
  const uint32_t offset = Word(table + size_t{index} * 8 + 4);
  if (uint64_t{offset} + length + 1 > data_.size()) return {};
  const std::string_view whole(data_.data() + offset, length);
  return whole.substr(0, whole.find('\0'));
}

const char* MessageCatalogue::Translate(const char* english) const {
  // The empty text must not be looked up: in a .mo file it is the key of the catalogue's header
  // entry.
  if (count_ == 0 || english == nullptr || *english == '\0') return english;
  const std::string_view key(english);
  // The originals are sorted by their bytes.
  uint32_t low = 0, high = count_;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    const std::string_view original = StringAt(originals_, middle);
    const int order = original.compare(key);
    if (order == 0) {
      const std::string_view translation = StringAt(translations_, middle);
      // Points into data_, so it is good only as long as this catalogue lives unchanged.
      return translation.empty() ? english : translation.data();
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return english;
}

namespace {

struct Catalogues {
  std::mutex mutex;
  std::map<std::string, MessageCatalogue> loaded;
  std::string folder;  // UseCatalogueFolder's; "" for the program's own
};

Catalogues& catalogues() {
  static Catalogues all;
  return all;
}

}  // namespace

void UseCatalogueFolder(const std::string& folder) {
  Catalogues& all = catalogues();
  const std::lock_guard<std::mutex> lock(all.mutex);
  all.folder = folder;
  // Ends every reference ProgramCatalogue gave out and every translation taken from one, so none
  // may still be in use.
  all.loaded.clear();
}

const MessageCatalogue& ProgramCatalogue(const std::string& language) {
  Catalogues& all = catalogues();
  const std::lock_guard<std::mutex> lock(all.mutex);
  // A map's entries never move, so the reference returned stays good after the lock is released
  // and other languages are added. A failed load stays as an empty entry and is not tried again.
  auto [known, fresh] = all.loaded.try_emplace(language);
  if (fresh) {
    const std::string file = "/" + language + "/LC_MESSAGES/pixlette-batch.mo";
    const std::string folder =
        all.folder.empty() ? ProgramFolder() + PIXLETTE_INSTALLED_LOCALE_DIR : all.folder;
    known->second = MessageCatalogue::Load(folder + file);
    if (known->second.Empty()) {
      known->second = MessageCatalogue::Load(std::string(PIXLETTE_LOCALE_DIR) + file);
    }
  }
  return known->second;
}

}  // namespace pixlette
