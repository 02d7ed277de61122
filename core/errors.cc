/*
 * Maps errno values onto a small table of I/O error codes with Japanese messages, and turns a
 * caught exception into the error box's text. An error built from an errno carries both the
 * table's message and the system's own words for that errno.
 */
#include "core/errors.h"

#include <cerrno>
#include <cstdio>

namespace pixlette {
namespace {

std::string GenericIoMessage(int code) {
  char text[48];
  std::snprintf(text, sizeof text, "I/O エラー (%d)", code);
  return text;
}

}  // namespace

EInOutError::EInOutError(int code) : Exception(InOutErrorMessage(code)), code_(code) {}

int InOutErrorCode(int errno_value) {
  switch (errno_value) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
      return 5;
    case ENOSPC:
      return 101;
    default:
      return 0;
  }
}

EInOutError EInOutError::FromErrno(int errno_value) {
  const int code = InOutErrorCode(errno_value);
  // An errno outside the table needs the constructor that takes a message: EIO is 5 on Linux, and
  // the other one would give it the table's text for 5, access denied. ErrorCode() then returns
  // the errno itself.
  EInOutError error = code != 0 ? EInOutError(code)
                                : EInOutError(errno_value, GenericIoMessage(errno_value));
  // Keeps apart what the table merges: ENOTDIR and EINVAL both become code 3.
  error.Say(Words::OfSystemError(errno_value));
  return error;
}

std::string InOutErrorMessage(int code) {
  switch (code) {
    case 2:
      return "ファイルが見つかりません";
    case 3:
      return "不正なファイル名です";
    case 4:
      return "オープンしたファイルが多すぎます";
    case 5:
      return "ファイルへのアクセスが拒否されました";
    case 100:
      return "ファイルの末尾以降を読み込みました";
    case 101:
      return "ディスクがいっぱいです";
    case 106:
      return "入力値が数値ではありません";
    default:
      return GenericIoMessage(code);
  }
}

void RaiseInOutError(int errno_value) { throw EInOutError::FromErrno(errno_value); }

std::string ErrorBoxText(const std::string& message) {
  // Compared as unsigned bytes: the last byte of a multi-byte UTF-8 character
  // is 0x80 or above, so every Japanese character gets the "." as well.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
    return message + ".";
  }
  return message;
}

std::string ErrorBoxText(std::exception_ptr thrown) {
  try {
    // thrown must not be null, as std::rethrow_exception requires. A standard exception not
    // derived from Exception ends in the catch-all too.
    std::rethrow_exception(thrown);
  } catch (const Exception& e) {
    return ErrorBoxText(e.Message());
  } catch (...) {
    return ErrorBoxText(kExternalExceptionMessage);
  }
}

}  // namespace pixlette
