// The program's exception classes and the texts that the error box shows.
//
// Failures travel as exceptions out of the handler that met them; one guard at
// the edge of every handler turns them into the error box's text.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pixlette {

// A failure as pixlette-batch tells it, in the user's language: an English
// text with a %s (or %1$s, %2$s, ...) for each detail, which is the key of
// its translations in pixlette-batch's message catalogues; the details as
// they stand (a name, a number, a library's own reason), then words of their
// own said into the text's later %s (what a file is, told apart from what its
// name says); and the errno of a failed system call, whose words follow the
// text's. xgettext finds the text of every Words(...) written in the
// sources, so that a translator sees it. The text says what is wrong with
// the file and, where it helps, what to do, without the file's path, which
// every report of a file puts before it.
struct Words {
  Words() = default;
  explicit Words(const char* english, std::vector<std::string> details = {}, int system_error = 0)
      : text(english), details(std::move(details)), system_error(system_error) {}
  Words(const char* english, std::vector<std::string> details, std::vector<Words> inner)
      : text(english), details(std::move(details)), inner(std::move(inner)) {}
  // Only the words of a failed system call.
  static Words OfSystemError(int errno_value) { return Words(nullptr, {}, errno_value); }

  const char* text = nullptr;  // nullptr: no text, only the system error's words, if any
  std::vector<std::string> details;
  std::vector<Words> inner;  // said, each in turn, into the %s after the details'
  int system_error = 0;      // errno; 0 for none

  bool Empty() const { return text == nullptr && system_error == 0; }
};

// Base of every failure the program reports. The message is UTF-8: the
// window's text, which its error box shows as it stands; the words, where
// given, are pixlette-batch's (see Words). One throw carries both.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  Exception(std::string message, Words words)
      : message_(std::move(message)), words_(std::move(words)) {}
  const std::string& Message() const noexcept { return message_; }
  // pixlette-batch's words for the failure; empty where the message is all
  // there is to say.
  const Words& Said() const noexcept { return words_; }
  void Say(Words words) { words_ = std::move(words); }
  const char* what() const noexcept override { return message_.c_str(); }
  // The class's own name, as a report names the error for other programs.
  // Each class gives its own (PIXLETTE_EXCEPTION_NAME), a class written by
  // hand too, so that none is reported under its base's name by mistake.
  virtual const char* Name() const noexcept { return "Exception"; }

 private:
  std::string message_;
  Words words_;
};

// The name a class gives itself: its own identifier.
#define PIXLETTE_EXCEPTION_NAME(Class) \
  const char* Name() const noexcept override { return #Class; }

#define PIXLETTE_EXCEPTION(Class, Base) \
  class Class : public Base {           \
   public:                              \
    using Base::Base;                   \
    PIXLETTE_EXCEPTION_NAME(Class)      \
  }

PIXLETTE_EXCEPTION(EConvertError, Exception);      // a text that is not an integer
PIXLETTE_EXCEPTION(EInvalidOperation, Exception);  // "不正なファイル名 - %s"
PIXLETTE_EXCEPTION(EInvalidGraphic, Exception);    // an extension with no picture kind
PIXLETTE_EXCEPTION(EJPEG, Exception);              // a fatal libjpeg error
PIXLETTE_EXCEPTION(EExternalException, Exception);
PIXLETTE_EXCEPTION(EStreamError, Exception);
PIXLETTE_EXCEPTION(EFOpenError, EStreamError);    // "ファイル %s は開けません"
PIXLETTE_EXCEPTION(EFCreateError, EStreamError);  // "ファイル %s を作成できません"
PIXLETTE_EXCEPTION(EWriteError, EStreamError);    // "%s に書き込めません"


// A failed file-system operation, with the message of its I/O error code.
class EInOutError : public Exception {
 public:
  // An error with the table's message for an I/O error code.
  explicit EInOutError(int code);
  EInOutError(int code, std::string message) : Exception(std::move(message)), code_(code) {}
  // The error for a failed system call: errno mapped onto the table's codes;
  // an errno without a place there keeps its number ("I/O エラー (%d)").
  static EInOutError FromErrno(int errno_value);
  int ErrorCode() const noexcept { return code_; }
  PIXLETTE_EXCEPTION_NAME(EInOutError)

 private:
  int code_;
};

// The I/O error code (2 file not found, 3 invalid name, 4 too many open files,
// 5 access denied, 101 disk full) that stands for an errno value, or 0 when
// the table has no place for it.
int InOutErrorCode(int errno_value);

// The message of an I/O error code: "ファイルが見つかりません" for 2, and so on;
// "I/O エラー (%d)" for a code without a text of its own.
std::string InOutErrorMessage(int code);

// Raises EInOutError for errno_value.
[[noreturn]] void RaiseInOutError(int errno_value);

// The text for an exception that is not an Exception (a foreign throw): the
// error box shows it as an external exception with this code.
inline constexpr const char* kExternalExceptionMessage = "外部例外 EEDFAE6";

// The error box's text for a message: a "." is appended when the message is
// not empty and its last character sorts above "." (a letter, a digit, any
// Japanese character); a message ending in ".", ")" or a blank is kept.
std::string ErrorBoxText(const std::string& message);

// The error box's text for whatever was thrown.
std::string ErrorBoxText(std::exception_ptr thrown);

}  // namespace pixlette
