#include "cli/messages.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <string>

namespace pixlette::cli {
namespace {

std::string& catalogue_folder() {
  static std::string folder;
  return folder;
}

// The catalogues of a program in FOLDER/bin: FOLDER/share/locale, as the
// build folder and an installed prefix both hold them; the folder the build
// was configured to install into when the program has been moved alone.
std::string FindCatalogues() {
  std::string executable(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", executable.data(), executable.size());
  if (length > 0) {
    executable.resize(static_cast<size_t>(length));
    const std::string beside =
        executable.substr(0, executable.rfind('/') + 1) + PIXLETTE_INSTALLED_LOCALE_DIR;
    struct stat folder {};
    if (stat(beside.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) return beside;
  }
  return PIXLETTE_LOCALE_DIR;
}

}  // namespace

void SetUpMessages() {
  std::setlocale(LC_CTYPE, "");     // the progress line's character widths
  std::setlocale(LC_MESSAGES, "");  // the language
  catalogue_folder() = FindCatalogues();
  bindtextdomain(kTextDomain, catalogue_folder().c_str());
  // The program's texts are UTF-8 inside, file names included.
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

const std::string& CatalogueFolder() { return catalogue_folder(); }

const char* _(const char* english) { return dgettext(kTextDomain, english); }

const char* P_(const char* singular, const char* plural, unsigned long count) {
  return dngettext(kTextDomain, singular, plural, count);
}

std::string Format(std::string_view format, const std::vector<std::string>& arguments) {
  return pixlette::Format(format, arguments);
}

std::string SystemErrorWords(int errno_value) { return pixlette::SystemErrorWords(errno_value, _); }

std::string Say(const Words& words) { return pixlette::Say(words, _); }

std::string Say(const Exception& error) { return pixlette::Say(error, _); }

std::string Say(const std::exception_ptr& error) { return pixlette::Say(error, _); }

}  // namespace pixlette::cli
