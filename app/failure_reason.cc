#include "app/failure_reason.h"

#include "collection/json_report.h"

namespace pixlette {

std::string FailureReason(const std::exception_ptr& error) { return FailureMessage(error); }

}  // namespace pixlette
