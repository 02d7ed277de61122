// pixlette-batch's compiled message catalogue of one language (a GNU .mo
// file) read as it stands, so that a text can be said in that language
// whatever the process's locale: the window, always Japanese, says a failed
// file's reason in the words pixlette-batch's Japanese catalogue gives it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pixlette {

class MessageCatalogue {
 public:
  // An empty catalogue: every text stays as it is.
  MessageCatalogue() = default;
  // The catalogue of a .mo file; an empty one when the file cannot be read
  // or is no catalogue.
  static MessageCatalogue Load(const std::string& path);

  // The translation of the text (a text without a plural), or the text.
  const char* Translate(const char* english) const;

  bool Empty() const { return count_ == 0; }

 private:
  uint32_t Word(size_t offset) const;
  std::string_view StringAt(size_t table, uint32_t index) const;

  std::string data_;
  bool swapped_ = false;
  uint32_t count_ = 0;
  uint32_t originals_ = 0;     // offset of the table of originals
  uint32_t translations_ = 0;  // offset of the table of translations
};

// pixlette-batch's catalogue of the language ("ja"), where the running
// program finds its catalogues: below ../share/locale seen from its own
// folder, as the build folder and an installed prefix hold them, or in the
// folder the build installs them into. Read once.
const MessageCatalogue& ProgramCatalogue(const std::string& language);

// The folder to find the catalogues in (FOLDER/LANGUAGE/LC_MESSAGES), for a
// program that does not lie beside them: the tests' binaries. Forgets the
// catalogues read so far.
void UseCatalogueFolder(const std::string& folder);

}  // namespace pixlette
