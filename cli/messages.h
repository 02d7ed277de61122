// pixlette-batch's words in the user's language, through GNU gettext: English
// by default, and the language of the locale (LC_ALL, LC_MESSAGES, LANG, and
// LANGUAGE as gettext reads it) where a catalogue of it is installed. Every
// text the program prints goes through here; the window keeps its own
// Japanese texts, which are the messages of the core's exceptions.
#pragma once

#include <cstddef>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/words.h"

namespace pixlette::cli {

// The catalogues' name: share/locale/LANGUAGE/LC_MESSAGES/pixlette-batch.mo.
inline constexpr const char* kTextDomain = "pixlette-batch";

// Takes the user's locale for messages and characters (not for numbers: the
// report's numbers keep their "."), and finds the catalogues beside the
// program as an installed copy or the build folder holds them, in UTF-8
// whatever the locale's character set. From main, before any text is said.
void SetUpMessages();

// The folder the catalogues were looked for in (for --version's tests and
// for someone finding out why a run is not in their language).
const std::string& CatalogueFolder();

// The text in the user's language: its translation, or the English text.
const char* _(const char* english);
// The text of a count: singular or plural as the language has it.
const char* P_(const char* singular, const char* plural, unsigned long count);
using pixlette::N_;

// The format with its directives replaced: "%s" by the next argument,
// "%1$s" ... "%9$s" by that argument (so that a translation may put them in
// another order), "%%" by "%". Anything else is kept as it stands.
std::string Format(std::string_view format, const std::vector<std::string>& arguments);

// Words said: the text translated and formatted, followed by the system
// error's words, if any.
std::string Say(const Words& words);

// What a failure says: its words where it has them, its message otherwise;
// "out of memory" for std::bad_alloc; for a throw of something else, an
// unknown failure.
std::string Say(const std::exception_ptr& error);
std::string Say(const Exception& error);

// The words of a system error (errno), in the user's language, with what to
// do where it helps.
std::string SystemErrorWords(int errno_value);

}  // namespace pixlette::cli
