/*
 * Turns a caught exception into text through Say, handing it the "ja" catalogue's lookup for
 * English messages.
 */
#include "app/failure_reason.h"

#include "core/catalogue.h"
#include "core/words.h"

namespace pixlette {

std::string FailureReason(const std::exception_ptr& error) {
  const MessageCatalogue& japanese = ProgramCatalogue("ja");
  return Say(error, [&](const char* english) { return japanese.Translate(english); });
}

}  // namespace pixlette
