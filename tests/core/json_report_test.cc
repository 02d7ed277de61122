/*
 * Compares the report's JSON text with what is expected, both as exact literals and by reading it
 * back with a small strict parser. JsonReader walks over a text once: ReadString uses it for a
 * single string literal, and the line tests use its Object for a whole report line. The tests go
 * from strings to error names and messages, then to lines built by hand, and end with lines from a
 * real run of thumbnail jobs. A last check gives the lines to python3, so the format does not rest
 * on the parser here alone. Names are treated as raw bytes throughout, since a file name need not
 * be UTF-8.
 */
#include "collection/json_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "collection/path_list.h"
#include "core/errors.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;

// A strict reader of the one shape the report writes: a flat object whose
// values are strings or numbers. Text outside escapes must be UTF-8 without
// control characters; a lone \udc80..\udcff stands for the byte it names, as
// Python's "surrogateescape" reads it. nullopt for anything else.
struct JsonObject {
  // Keys and values are held decoded, so a value may contain bytes that are not UTF-8.
  std::map<std::string, std::string> strings;
  // Kept as text so that a test can tell "12.346" from "12.3460" and check a number too long to
  // convert without loss.
  std::map<std::string, std::string> numbers;  // as written
};

// Holds a position that only moves forward. A method that fails returns nullopt and leaves the
// position where it stopped, so a reader serves for one parse and is not used again after a
// failure.
class JsonReader {
 public:
  // Only a view is kept: the text must outlive the reader. A temporary string works in
  // JsonReader(ReportLine(entry)).Object(), because it lives to the end of the full expression and
  // the result owns its strings.
  explicit JsonReader(std::string_view text) : text_(text) {}

  // The loop body runs before a comma is looked for, so an empty object is refused, and so is a
  // comma before the closing brace. Blanks are not skipped anywhere, which holds the writer to the
  // compact form.
  std::optional<JsonObject> Object() {
    JsonObject object;
    if (!Take('{')) return std::nullopt;
    do {
      std::optional<std::string> key = String();
      // A repeated key is an error even when its two values differ in type; the maps alone would
      // let the later value replace the earlier one unnoticed.
      if (!key || !Take(':') || object.strings.count(*key) || object.numbers.count(*key)) {
        return std::nullopt;
      }
      // A value that does not open with a quote must be a number, so true, null, arrays and nested
      // objects fail in Number for want of a digit.
      if (Peek() == '"') {
        std::optional<std::string> value = String();
        if (!value) return std::nullopt;
        object.strings[*key] = *value;
      } else {
        std::optional<std::string> value = Number();
        if (!value) return std::nullopt;
        object.numbers[*key] = *value;
      }
    } while (Take(','));
    // The brace has to be the last byte. A line that came with its own line break would be refused
    // here.
    if (!Take('}') || at_ != text_.size()) return std::nullopt;
    return object;
  }

  // A whole text that is one string literal.
  std::optional<std::string> OnlyString() {
    std::optional<std::string> value = String();
    // Text after the closing quote makes the whole read fail. If String itself failed, nullopt
    // comes back on either path.
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  // The end of the text reads as NUL, just as a real NUL byte does. Code that must tell the two
  // apart compares at_ with the size instead.
  char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool Take(char c) {
    // A mismatch consumes nothing, so callers can try one character after another, as Number does
    // with the exponent's sign.
    if (Peek() != c) return false;
    ++at_;
    return true;
  }

  // The lead byte carries the length mark and the top bits, each following byte six more. U+5199
  // becomes 0xE5 (top four bits 5), 0x86 (next six bits 6) and 0x99 (last six bits 0x19).
  // Surrogates are not checked here; String sorts them out before it calls.
  static void AppendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::optional<unsigned long> Hex4() {
    // at_ never passes the size, so this unsigned difference cannot wrap round.
    if (text_.size() - at_ < 4) return std::nullopt;
    unsigned long code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      const auto digit = std::string_view("0123456789abcdef").find(static_cast<char>(c | 0x20));
      if (digit == std::string_view::npos) return std::nullopt;
      // For "dc83" the value grows 13, 220, 3528, 56451, which is 0xDC83.
      code = code * 16 + digit;
    }
    return code;
  }

  // One UTF-8 character taken whole, checked by decoding it.
  bool TakeUtf8(std::string& out) {
    // The cast matters where char is signed: 0xE5 would be negative and the shifts and comparisons
    // below would go wrong. There is no bounds check; String makes sure of the first byte, and the
    // length test below covers the others.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text_[at_ + i]); };
    const unsigned char lead = byte(0);
    // The leading one bits give the length: 0xE5 >> 4 is 14, so three bytes. Continuation bytes
    // (0x80 to 0xBF) and leads from 0xF8 up match no case and get 0, which is refused.
    size_t length = lead < 0x80       ? 1
                    : lead >> 5 == 6  ? 2
                    : lead >> 4 == 14 ? 3
                    : lead >> 3 == 30 ? 4
                                      : 0;
    if (length == 0 || text_.size() - at_ < length) return false;
    // The mask strips the length mark from the lead: 0x1F is left for two bytes, 0x0F for three
    // and 0x07 for four.
    unsigned long code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
      if ((byte(i) & 0xC0) != 0x80) return false;
      code = code << 6 | (byte(i) & 0x3F);
    }
    // Indexed by length: the smallest code that needs that many bytes. 0xC0 0xAF decodes to 0x2F,
    // which is below 0x80, so it is an overlong form and no character.
    static constexpr unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // JSON itself allows 0x7F to 0x9F unescaped; refusing them here makes a test fail if the
    // writer stops escaping them.
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
        code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      return false;  // malformed, or a control character that must be escaped
    }
    // Appended only after all checks, so a refused character leaves neither a part in the output
    // nor a moved position.
    out.append(text_.substr(at_, length));
    at_ += length;
    return true;
  }

  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string value;
    while (!Take('"')) {
      // Has to come before TakeUtf8, which reads its first byte without looking at the size. It
      // also catches a literal with no closing quote.
      if (at_ >= text_.size()) return std::nullopt;
      if (!Take('\\')) {
        if (!TakeUtf8(value)) return std::nullopt;
        continue;
      }
      const char c = at_ < text_.size() ? text_[at_++] : '\0';
      // The two strings run in parallel: the letter at an index in the first means the character
      // at the same index in the second, so 'n' at 5 gives the line feed at 5. They must be
      // changed together.
      const std::string_view shorts = "\"\\/bfnrt";
      const std::string_view meant = "\"\\/\b\f\n\r\t";
      if (c != '\0' && shorts.find(c) != std::string_view::npos) {
        value += meant[shorts.find(c)];
        continue;
      }
      if (c != 'u') return std::nullopt;
      std::optional<unsigned long> code = Hex4();
      if (!code) return std::nullopt;
      if (*code >= 0xD800 && *code <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
        at_ += 2;
        std::optional<unsigned long> low = Hex4();
        if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
        AppendUtf8(value, 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00));
      } else if (*code >= 0xDC80 && *code <= 0xDCFF) {
        value += static_cast<char>(*code - 0xDC00);  // a byte that is no UTF-8
      } else if (*code >= 0xD800 && *code <= 0xDFFF) {
        // What is left here are high surrogates on their own and low ones outside the byte range,
        // neither of which stands for anything.
        return std::nullopt;
      } else {
        AppendUtf8(value, *code);
      }
    }
    return value;
  }

  // Follows JSON's number grammar and returns the text unconverted, so the length of a number does
  // not matter.
  std::optional<std::string> Number() {
    const size_t start = at_;
    Take('-');
    // Returns how many digits it passed, since each part of a number needs at least one.
    const auto digits = [&] {
      const size_t from = at_;
      while (Peek() >= '0' && Peek() <= '9') ++at_;
      return at_ - from;
    };
    const size_t whole = digits();
    // A zero may only stand alone before the point: "0.004" passes and "012" does not. at_ - whole
    // is the first digit, after any minus sign.
    if (whole == 0 || (whole > 1 && text_[at_ - whole] == '0')) return std::nullopt;
    if (Take('.') && digits() == 0) return std::nullopt;
    if (Take('e') || Take('E')) {
      // A minus is tried only when there was no plus, so "1e+-5" finds no digit and fails.
      if (!Take('+')) Take('-');
      if (digits() == 0) return std::nullopt;
    }
    return std::string(text_.substr(start, at_ - start));
  }

  std::string_view text_;
  // Index of the next unread byte, at most text_.size().
  size_t at_ = 0;
};

std::optional<std::string> ReadString(const std::string& literal) {
  return JsonReader(literal).OnlyString();
}

TEST(JsonString, KeepsUtf8AndEscapesTheRest) {
  const struct {
    std::string bytes;
    std::string literal;
  } cases[] = {
      {"", R"("")"},
      {"/photos/IMG_0001.JPG", R"("/photos/IMG_0001.JPG")"},
      {"写真/夏.JPG", R"("写真/夏.JPG")"},
      {"\xF0\x9F\x93\xB7 \xF4\x8F\xBF\xBF", "\"\xF0\x9F\x93\xB7 \xF4\x8F\xBF\xBF\""},  // 4 bytes
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\n\t\r\b\f", R"("\n\t\r\b\f")"},
      {std::string("\0\x01\x1F\x7F", 4), R"("\u0000\u0001\u001f\u007f")"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\"\\u0080\\u009f\xC2\xA0\""},  // C1 controls; NBSP is kept
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // U+FFFD itself is a character like any other
      // Bytes that are no UTF-8, each on its own.
      {"\x83\x54\x83\x93.JPG", R"("\udc83T\udc83\udc93.JPG")"},      // a Shift-JIS name
      {"\xC0\xAF", R"("\udcc0\udcaf")"},                             // overlong "/"
      {"\xE0\x80\xAF", R"("\udce0\udc80\udcaf")"},                   // overlong, 3 bytes
      {"\xF0\x8F\xBF\xBF", R"("\udcf0\udc8f\udcbf\udcbf")"},         // overlong, 4 bytes
      {"\xED\xA0\x80", R"("\udced\udca0\udc80")"},                   // a surrogate, U+D800
      {"\xF4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},         // past U+10FFFF
      {"\xF5\xF8\xFF", R"("\udcf5\udcf8\udcff")"},                   // bytes UTF-8 never uses
      {"\xE5\x86", R"("\udce5\udc86")"},                             // cut at the end
      {"\xE5\x86x\xE5\x86\x99", "\"\\udce5\\udc86x\xE5\x86\x99\""},  // cut, then whole
      {"\x80\xBF", R"("\udc80\udcbf")"},                             // stray continuations
  };
  for (const auto& c : cases) {
    // The exact literal is compared as well as the decoded bytes, because a writer that escaped
    // too much would still read back correctly.
    EXPECT_EQ(JsonString(c.bytes), c.literal) << test::ShellQuote(c.bytes);
    EXPECT_EQ(ReadString(JsonString(c.bytes)), c.bytes) << c.literal;
  }
}

// Every string of up to two bytes and every character: the literal is
// strict JSON and gives the bytes back.
TEST(JsonString, EveryShortByteStringComesBackExactly) {
  for (int a = 0; a < 256; ++a) {
    // -1 stands for no second byte, so each first byte is tried alone and then with all 256
    // followers.
    for (int b = -1; b < 256; ++b) {
      std::string bytes(1, static_cast<char>(a));
      if (b >= 0) bytes += static_cast<char>(b);
      const std::optional<std::string> read = ReadString(JsonString(bytes));
      // ASSERT ends the test at the first mismatch; otherwise one broken rule could print
      // thousands of failures.
      ASSERT_EQ(read, bytes) << JsonString(bytes);
    }
  }
  // Codes below 0x800 are taken one by one, those above in steps of 61. As 61 is odd, the last six
  // bits still run through all their values.
  for (unsigned long code = 0; code <= 0x10FFFF; code += code < 0x800 ? 1 : 61) {
    // Surrogates are no characters, and their three-byte forms are escaped byte by byte, as the
    // table above expects of U+D800.
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    // The brackets give the character neighbours on both sides, so an encoder that took a byte too
    // many or too few would show.
    std::string bytes = "<";
    if (code < 0x80) {
      bytes += static_cast<char>(code);
    } else if (code < 0x800) {
      // The expected bytes are built here and not by JsonReader, so a fault in the reader's
      // encoding cannot hide itself.
      bytes += {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
    } else if (code < 0x10000) {
      bytes +=
          {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
           static_cast<char>(0x80 | (code & 0x3F))};
    } else {
      bytes +=
          {static_cast<char>(0xF0 | (code >> 18)), static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
           static_cast<char>(0x80 | ((code >> 6) & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
    }
    bytes += ">";
    const std::string literal = JsonString(bytes);
    ASSERT_EQ(ReadString(literal), bytes) << literal;
    // A character that needs no escape is written as it is.
    if (code >= 0xA0) {
      EXPECT_EQ(literal, "\"" + bytes + "\"");
    }
  }
}

// A class the report has never heard of is named by its own name, not by its
// base's.
PIXLETTE_EXCEPTION(ENewKindOfFailure, EFCreateError);

TEST(ErrorKind, NamesANewSubclassByItsOwnName) {
  EXPECT_EQ(ErrorKind(std::make_exception_ptr(ENewKindOfFailure("n"))), "ENewKindOfFailure");
  // The base must keep its own name too: the answer has to depend on the object thrown, not on the
  // family it belongs to.
  EXPECT_EQ(ErrorKind(std::make_exception_ptr(EFCreateError("n"))), "EFCreateError");
}

TEST(ErrorKind, NamesTheClassOfWhatWasThrown) {
  // Has no base class, so there is no what() to take a message from. It gets the same fixed text
  // as a thrown int.
  struct Foreign {};
  const struct {
    std::exception_ptr error;
    const char* kind;
    // Not always the constructor's argument: EOverwriteOriginalError puts the path into a
    // sentence, and EInOutError turns its number into one. For std::bad_alloc it is the standard
    // library's own what(), which can differ between libraries.
    const char* message;
  } cases[] = {
      {std::make_exception_ptr(EJPEG("JPEG エラー #53")), "EJPEG", "JPEG エラー #53"},
      {std::make_exception_ptr(EFOpenError("ファイル a.JPG は開けません")), "EFOpenError",
       "ファイル a.JPG は開けません"},
      {std::make_exception_ptr(EFCreateError("ファイル b を作成できません")), "EFCreateError",
       "ファイル b を作成できません"},
      {std::make_exception_ptr(EOverwriteOriginalError("x.JPG")), "EOverwriteOriginalError",
       "ファイル x.JPG はオリジナル画像なので上書きできません"},
      {std::make_exception_ptr(EWriteError("c に書き込めません")), "EWriteError",
       "c に書き込めません"},
      {std::make_exception_ptr(EStreamError("s")), "EStreamError", "s"},
      {std::make_exception_ptr(EInOutError(5)), "EInOutError",
       "ファイルへのアクセスが拒否されました"},
      {std::make_exception_ptr(EConvertError("'x' は整数ではありません")), "EConvertError",
       "'x' は整数ではありません"},
      {std::make_exception_ptr(EInvalidOperation("o")), "EInvalidOperation", "o"},
      {std::make_exception_ptr(EInvalidGraphic("g")), "EInvalidGraphic", "g"},
      {std::make_exception_ptr(EExternalException("e")), "EExternalException", "e"},
      {std::make_exception_ptr(ENotBelowOriginals("/x/a.JPG", "/p")), "ENotBelowOriginals",
       "/x/a.JPG is not below ORIGINALS /p"},
      {std::make_exception_ptr(Exception("plain")), "Exception", "plain"},
      {std::make_exception_ptr(std::bad_alloc()), "EOutOfMemory", "std::bad_alloc"},
      {std::make_exception_ptr(std::runtime_error("odd")), "EExternalException", "odd"},
      {std::make_exception_ptr(Foreign{}), "EExternalException", "外部例外 EEDFAE6"},
      {std::make_exception_ptr(42), "EExternalException", "外部例外 EEDFAE6"},
      {nullptr, "", ""},
  };
  for (const auto& c : cases) {
    // The last row is a null pointer, which must give two empty strings; rethrowing it unchecked
    // would be undefined.
    EXPECT_EQ(ErrorKind(c.error), c.kind) << c.message;
    EXPECT_EQ(FailureMessage(c.error), c.message) << c.kind;
  }
}

TEST(ReportLine, OneLineForEachStatus) {
  // 12.3456 has a fourth decimal so that the expected 12.346 shows rounding and not cutting.
  const ReportEntry written{.path = "/in/a.JPG",
                            .output = "/out/tnya.JPG",
                            .status = ReportStatus::kWritten,
                            .width = 128,
                            .height = 96,
                            .bytes = 4321,
                            .milliseconds = 12.3456};
  // The byte 0x83 is no UTF-8 and becomes an escape, while the 0x54 after it is plain "T".
  const ReportEntry failed{.path = "/in/\x83\x54.JPG",
                           .output = "/out/tny\x83\x54.JPG",
                           .status = ReportStatus::kFailed,
                           .error = std::make_exception_ptr(EJPEG("JPEG エラー #53"))};
  const ReportEntry gone{
      .path = "/in/\"q\".JPG", .output = "/out/x", .status = ReportStatus::kNoFile};
  const ReportEntry empty{
      .path = "e.JPG", .output = "tnye.JPG", .status = ReportStatus::kEmptyPicture};
  const ReportEntry current{
      .path = "写真.JPG", .output = "tny写真.JPG", .status = ReportStatus::kUpToDate};
  const struct {
    ReportEntry entry;
    std::string line;
  } cases[] = {
      {written, R"({"path":"/in/a.JPG","output":"/out/tnya.JPG","status":"written","width":128,)"
                R"("height":96,"bytes":4321,"ms":12.346})"},
      {failed, R"({"path":"/in/\udc83T.JPG","output":"/out/tny\udc83T.JPG","status":"failed",)"
               R"("error":"EJPEG","message":"JPEG エラー #53"})"},
      {gone, R"({"path":"/in/\"q\".JPG","output":"/out/x","status":"skipped","reason":"no file"})"},
      {empty,
       R"({"path":"e.JPG","output":"tnye.JPG","status":"skipped","reason":"empty picture"})"},
      {current, R"({"path":"写真.JPG","output":"tny写真.JPG","status":"up-to-date"})"},
  };
  for (const auto& c : cases) {
    const std::string line = ReportLine(c.entry);
    // Comparing the full text fixes the order of the members and which ones belong to a status:
    // sizes and time for a written file, error and message for a failed one, a reason for a
    // skipped one.
    EXPECT_EQ(line, c.line);
    const std::optional<JsonObject> object = JsonReader(line).Object();
    ASSERT_TRUE(object) << line;
    EXPECT_EQ(object->strings.at("path"), c.entry.path);
    EXPECT_EQ(object->strings.at("output"), c.entry.output);
  }
}

TEST(ReportLine, MillisecondsHaveThreeDecimalsAndNeverBreakTheLine) {
  const struct {
    // Negative, infinite and NaN times must come out as "0.000"; JSON has no spelling for the last
    // two, and one such value would make the whole line unreadable.
    double ms;
    const char* shown;
  } cases[] = {
      {0, "0.000"},
      {0.0004, "0.000"},
      {0.0006, "0.001"},
      {7, "7.000"},
      {1234567.25, "1234567.250"},
      {-1, "0.000"},
      {std::numeric_limits<double>::infinity(), "0.000"},
      {std::numeric_limits<double>::quiet_NaN(), "0.000"},
  };
  for (const auto& c : cases) {
    // No status is set, yet "ms" is expected: an entry counts as written by default.
    const ReportEntry entry{.path = "a", .output = "b", .milliseconds = c.ms};
    const std::optional<JsonObject> object = JsonReader(ReportLine(entry)).Object();
    ASSERT_TRUE(object) << ReportLine(entry);
    EXPECT_EQ(object->numbers.at("ms"), c.shown) << c.ms;
  }
  // The largest time there is: all 309 digits, no cut line.
  const ReportEntry longest{
      .path = "a", .output = "b", .milliseconds = std::numeric_limits<double>::max()};
  const std::optional<JsonObject> object = JsonReader(ReportLine(longest)).Object();
  ASSERT_TRUE(object) << ReportLine(longest);
  // 309 digits, the point and three decimals make 313 characters.
  EXPECT_EQ(object->numbers.at("ms").size(), 309u + 4);
}

// A run of pixlette-batch's jobs, each job's line built from its result.
class ReportOfARunTest : public ::testing::Test {
 protected:
  // Keyed by the path read back from the line, so lines may arrive in any order and a path that
  // does not survive the trip is not found by the caller. Two jobs with the same path would share
  // one entry.
  std::map<std::string, JsonObject> Run(const std::vector<ThumbnailJob>& jobs, bool auto_orient) {
    std::map<std::string, JsonObject> lines;
    RunThumbnailJobs(jobs, {128, 128, 80, auto_orient}, 2, [&](size_t job, const JobResult& r) {
      const std::string line = ReportLine(ReportEntryOf(jobs[job], r));
      std::optional<JsonObject> object = JsonReader(line).Object();
      // A failure here leaves only the callback, not the test. The line is then missing from the
      // map, which the caller notices by its size.
      ASSERT_TRUE(object) << line;
      lines[object->strings.at("path")] = *object;
    });
    return lines;
  }

  test::TempDir tmp_;
};

TEST_F(ReportOfARunTest, EachOriginalsLineTellsWhatBecameOfIt) {
  const fs::path org = tmp_.MakeDir("org");
  const fs::path nail = tmp_.MakeDir("nail");
  const std::string name = "\x83\x54\x83\x93.JPG";  // a Shift-JIS name, no UTF-8
  // Needs a file system that takes names which are not UTF-8, as the usual Linux ones do.
  test::WriteFile(org / name, test::ReadFile(test::DataFile("batch-320x240.jpg")));
  test::WriteFile(org / "bad.JPG", "not a JPEG image");
  test::WriteFile(org / "empty.JPG", "");
  std::vector<ThumbnailJob> jobs;
  // This order fixes the indices used below: 0 is written, 1 fails, 2 is empty and 3 has no file,
  // as gone.JPG is never created.
  for (const std::string& n :
       {name, std::string("bad.JPG"), std::string("empty.JPG"), std::string("gone.JPG")}) {
    jobs.push_back({(org / n).string(), (nail / ("tny" + n)).string()});
  }
  const std::map<std::string, JsonObject> lines = Run(jobs, false);
  ASSERT_EQ(lines.size(), 4u);

  const JsonObject& written = lines.at(jobs[0].source_path);
  EXPECT_EQ(written.strings.at("output"), jobs[0].output_path);
  EXPECT_EQ(written.strings.at("status"), "written");
  // The 320x240 picture is scaled by 128/320 = 0.4 to fit the 128x128 box, and 240 * 0.4 is 96.
  EXPECT_EQ(written.numbers.at("width"), "128");
  EXPECT_EQ(written.numbers.at("height"), "96");
  EXPECT_EQ(written.numbers.at("bytes"), std::to_string(fs::file_size(jobs[0].output_path)));
  // The time differs from run to run, so only its presence is checked.
  EXPECT_EQ(written.numbers.count("ms"), 1u);

  const JsonObject& failed = lines.at(jobs[1].source_path);
  // Comparing the whole map also catches a member that should not be there.
  EXPECT_EQ(failed.strings, (std::map<std::string, std::string>{{"path", jobs[1].source_path},
                                                                {"output", jobs[1].output_path},
                                                                {"status", "failed"},
                                                                {"error", "EJPEG"},
                                                                {"message", "JPEG エラー #53"}}));
  EXPECT_TRUE(failed.numbers.empty());
  EXPECT_EQ(lines.at(jobs[2].source_path).strings.at("reason"), "empty picture");
  EXPECT_EQ(lines.at(jobs[3].source_path).strings.at("reason"), "no file");
  EXPECT_EQ(lines.at(jobs[3].source_path).strings.at("status"), "skipped");
}

// Another program's JSON reader: Python's, with the file system's bytes back
// from the name as Python gives names to open().
TEST(ReportLine, PythonReadsTheLinesAndGetsTheNamesBytesBack) {
  test::TempDir tmp;
  // Mixes a Shift-JIS character, an encoded surrogate, an overlong slash and 0xFF with real UTF-8.
  // The line break must leave as an escape, or the script, which reads line by line, would get
  // half a record.
  const std::string name = "/in/\x83\x54\xED\xA0\x80\xC0\xAF\xFF-写真\n.JPG";
  const ReportEntry failed{
      .path = name,
      .output = name + ".out",
      .status = ReportStatus::kFailed,
      .error = std::make_exception_ptr(EFOpenError("ファイル " + name + " は開けません"))};
  const ReportEntry written{.path = name,
                            .output = "tny",
                            .width = 96,
                            .height = 128,
                            .bytes = 5000,
                            .milliseconds = 3.5};
  const fs::path report =
      tmp.Write("report.jsonl", ReportLine(failed) + "\n" + ReportLine(written) + "\n");
  const std::string script =
      "import json, os, sys\n"
      "for line in open(sys.argv[1], encoding='utf-8'):\n"
      "    o = json.loads(line)\n"
      "    print(os.fsencode(o['path']).hex(), o['status'],\n"
      "          os.fsencode(o.get('message', '')).hex(), o.get('error'), o.get('width'),\n"
      "          o.get('height'), o.get('bytes'), o.get('ms'))\n";
  // popen hands the command to a shell, so the script with its quotes and line breaks must arrive
  // as one quoted word.
  const std::string command =
      "python3 -c " + test::ShellQuote(script) + " " + test::ShellQuote(report.string());
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[4096];
  // Read to the end before pclose; closing the pipe early could make a script that is still
  // printing fail.
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
  ASSERT_EQ(::pclose(pipe), 0) << "python3 could not read the report";
  const auto hex = [](const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
      out += "0123456789abcdef"[c >> 4];
      out += "0123456789abcdef"[c & 0xF];
    }
    return out;
  };
  // Members a line lacks print as None. The written entry has no message, so its hex is empty and
  // two blanks stand in a row.
  EXPECT_EQ(output, hex(name) + " failed " + hex("ファイル " + name + " は開けません") +
                        " EFOpenError None None None None\n" + hex(name) +
                        " written  None 96 128 5000 3.5\n");
}

}  // namespace
}  // namespace pixlette
