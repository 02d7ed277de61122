#include "cli/messages.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <new>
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
  std::string out;
  out.reserve(format.size() + 32);
  size_t next = 0;  // the argument of the next plain "%s"
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    const char c = format[i + 1];
    if (c == '%') {
      out += '%';
      ++i;
    } else if (c == 's') {
      if (next < arguments.size()) out += arguments[next];
      ++next;
      ++i;
    } else if (c >= '1' && c <= '9' && i + 3 < format.size() && format[i + 2] == '$' &&
               format[i + 3] == 's') {
      const size_t index = static_cast<size_t>(c - '1');
      if (index < arguments.size()) out += arguments[index];
      i += 3;
    } else {
      out += '%';
    }
  }
  return out;
}

std::string SystemErrorWords(int errno_value) {
  switch (errno_value) {
    case ENOENT:
      return _("no such file or folder");
    case EACCES:
    case EPERM:
      return _("permission denied (the file's or a folder's permissions do not let this user in)");
    case ENOSPC:
      return _("no space left on the disk");
    case EDQUOT:
      return _("the disk quota is used up");
    case EROFS:
      return _("the file system is read-only");
    case ENOTDIR:
      return _("not a folder");
    case EISDIR:
      return _("a folder, not a file");
    case EINVAL:
      return _("not a regular file");
    case ENAMETOOLONG:
      return _("the name is too long");
    case ELOOP:
      return _("too many symbolic links (a loop?)");
    case EMFILE:
    case ENFILE:
      return _("too many open files");
    case EIO:
      return _("input/output error (the disk or card may be failing)");
    case ENOMEM:
      return _("out of memory");
    case ESTALE:
      return _("a stale network file handle (the share was mounted again?)");
    default: {
      const char* name = strerrorname_np(errno_value);
      return Format(_("system error %s"), {name ? name : std::to_string(errno_value)});
    }
  }
}

std::string Say(const Words& words) {
  std::string said = words.text ? Format(_(words.text), words.details) : "";
  if (words.system_error != 0) {
    said += (said.empty() ? "" : ": ") + SystemErrorWords(words.system_error);
  }
  return said;
}

std::string Say(const Exception& error) {
  return error.Said().Empty() ? error.Message() : Say(error.Said());
}

std::string Say(const std::exception_ptr& error) {
  if (!error) return "";
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return Say(e);
  } catch (const std::bad_alloc&) {
    return _("out of memory");
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return _("an unknown failure (an exception of no known kind)");
  }
}

}  // namespace pixlette::cli
