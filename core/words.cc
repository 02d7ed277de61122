/*
 * Turns a failure into one line of text in the user's language. Say on an exception pointer
 * rethrows it to learn its type; an Exception that carries Words goes on to Say on Words, which
 * translates the text, fills it in through Format and appends SystemErrorWords. Words nested
 * inside others are said first, by recursion, and become arguments of the outer text.
 */
#include "core/words.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace pixlette {

std::string Format(std::string_view format, const std::vector<std::string>& arguments) {
  std::string out;
  out.reserve(format.size() + 32);
  size_t next = 0;  // the argument of the next plain "%s"
  for (size_t i = 0; i < format.size(); ++i) {
    // A "%" that ends the format has no directive after it and is copied like any other character.
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    const char c = format[i + 1];
    if (c == '%') {
      out += '%';
      ++i;
    } else if (c == 's') {
      // An argument that is missing leaves nothing in the text, and next still moves on.
      if (next < arguments.size()) out += arguments[next];
      ++next;
      ++i;
    } else if (c >= '1' && c <= '9' && i + 3 < format.size() && format[i + 2] == '$' &&
               format[i + 3] == 's') {
      // Numbered directives leave next alone: "%2$s of %s" with {"a", "b"} takes index 1, then
      // index 0, and gives "b of a".
      const size_t index = static_cast<size_t>(c - '1');
      if (index < arguments.size()) out += arguments[index];
      i += 3;
    } else {
      // Only the "%" is written here; the character after it is copied on the next turn, so "%d"
      // comes out as "%d".
      out += '%';
    }
  }
  return out;
}

std::string SystemErrorWords(int errno_value, const Translator& translate) {
  // The translator goes by gettext's usual name "_", the form in which xgettext can be told to
  // collect the texts below.
  const auto _ = translate;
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
      // Gives the symbol's name, such as "EBUSY", or null for a number it does not know, which is
      // then shown in decimal.
      const char* name = strerrorname_np(errno_value);
      return Format(_("system error %s"), {name ? name : std::to_string(errno_value)});
    }
  }
}

std::string Say(const Words& words, const Translator& translate) {
  std::vector<std::string> arguments = words.details;
  // Inner words follow the details in the argument list: after two details, the first inner text
  // is "%3$s".
  for (const Words& inner : words.inner) arguments.push_back(Say(inner, translate));
  std::string said = words.text ? Format(translate(words.text), arguments) : "";
  if (words.system_error != 0) {
    // Without a text of its own, the system error's words stand alone, with no ": " before them.
    said += (said.empty() ? "" : ": ") + SystemErrorWords(words.system_error, translate);
  }
  return said;
}

std::string Say(const Exception& error, const Translator& translate) {
  return error.Said().Empty() ? error.Message() : Say(error.Said(), translate);
}

std::string Say(const std::exception_ptr& error, const Translator& translate) {
  if (!error) return "";
  const auto _ = translate;
  try {
    // The handlers are tried in order, so std::bad_alloc must stay above std::exception, its base,
    // or its untranslated what() would be shown.
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return Say(e, translate);
  } catch (const std::bad_alloc&) {
    return _("out of memory");
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return _("an unknown failure (an exception of no known kind)");
  }
}

}  // namespace pixlette
