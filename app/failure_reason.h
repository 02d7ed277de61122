// Why an original failed, as the window lists it at the end of a batch that
// went on past failures.
#pragma once

#include <exception>
#include <string>

namespace pixlette {

// The reason in words, as pixlette-batch gives it for the same failure, in
// Japanese whatever the locale (pixlette-batch's Japanese catalogue, read as
// it stands). The window's error box keeps its own texts; this is the one
// place the window takes a file's reason from.
std::string FailureReason(const std::exception_ptr& error);

}  // namespace pixlette
