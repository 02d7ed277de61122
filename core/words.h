// A failure's words (core/errors.h's Words) said in a language: each text
// looked up by a translator (pixlette-batch's gettext, the window's Japanese
// catalogue), its details put in, a system error's words after it.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

namespace pixlette {

// Marks a text for translation where it is written (xgettext's keyword), to
// be translated where it is said.
constexpr const char* N_(const char* english) { return english; }

// The translation of an English text, or the text itself.
using Translator = std::function<const char*(const char* english)>;

// The format with its directives replaced: "%s" by the next argument,
// "%1$s" ... "%9$s" by that argument (so that a translation may put them in
// another order), "%%" by "%". Anything else is kept as it stands.
std::string Format(std::string_view format, const std::vector<std::string>& arguments);

// The words of a system error (errno), with what to do where it helps.
std::string SystemErrorWords(int errno_value, const Translator& translate);

// Words said: the text translated and formatted, followed by the system
// error's words, if any.
std::string Say(const Words& words, const Translator& translate);

// What a failure says: its words where it has them, its message otherwise;
// "out of memory" for std::bad_alloc; for a throw of something else, an
// unknown failure.
std::string Say(const Exception& error, const Translator& translate);
std::string Say(const std::exception_ptr& error, const Translator& translate);

}  // namespace pixlette
