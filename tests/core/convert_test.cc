#include "core/convert.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace pixlette {
namespace {

struct Accepted {
  const char* text;
  int32_t value;
};

TEST(StrToInt, AcceptsEveryDocumentedForm) {
  const Accepted cases[] = {
      {"0", 0},
      {"128", 128},
      {"+7", 7},
      {"-5", -5},
      {"   12", 12},  // leading blanks are skipped
      {"007", 7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"$FF", 255},
      {"$ff", 255},
      {"xA", 10},
      {"X1f", 31},
      {"0x10", 16},
      {"0X10", 16},
      {" $1", 1},
      {"$7FFFFFFF", INT32_MAX},
      {"$FFFFFFFF", -1},  // hexadecimal gives the 32-bit pattern
      {"$80000000", INT32_MIN},
      {"0x00000001", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrToInt(c.text), c.value) << "text: '" << c.text << "'";
  }
}

TEST(StrToInt, RefusesEverythingElseWithTheFieldText) {
  const char* refused[] = {
      "",             // the empty text is not an integer
      " ",            //
      "12 ",          // nothing may follow the digits
      "1a",           //
      "\t12",         // only the space counts as a blank
      "+",            //
      "-",            //
      "--1",          //
      "2147483648",   // beyond the signed 32-bit range
      "-2147483649",  //
      "99999999999999999999",
      "$",           // a hexadecimal prefix needs digits
      "0x",          //
      "$123456789",  // more than eight hexadecimal digits
      "-$5",         // no sign before the hexadecimal forms
      "+0x5",        //
      "$G",          //
      "1.5",         //
      "１２",        // full-width digits are not digits
  };
  for (const char* text : refused) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + text + "' は整数ではありません");
    }
  }
}

}  // namespace
}  // namespace pixlette
