// pixlette-batch's compiled catalogues read as they stand: a text found in
// either byte order, one not there kept, a file that is no catalogue read as
// empty, and the Japanese one the build makes holding a failure's words.
#include "core/catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/words.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

// A catalogue that msgfmt compiles from the text of a .po file.
MessageCatalogue Compiled(const test::TempDir& dir, const std::string& po, const char* endianness) {
  test::WriteFile(dir.Path() / "test.po", po);
  const std::string mo = (dir.Path() / "test.mo").string();
  const std::string command = std::string("msgfmt --endianness=") + endianness + " -o '" + mo +
                              "' '" + (dir.Path() / "test.po").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return MessageCatalogue::Load(mo);
}

TEST(MessageCatalogue, FindsEachTextInEitherByteOrder) {
  const std::string po =
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
      "msgid \"cannot be opened\"\nmsgstr \"開けません\"\n\n"
      "msgid \"%s left\"\nmsgstr \"残り %s\"\n\n"
      "msgid \"not translated\"\nmsgstr \"\"\n\n"
      "msgid \"%s thumbnail written\"\nmsgid_plural \"%s thumbnails written\"\n"
      "msgstr[0] \"サムネール %s 枚\"\n";
  for (const char* endianness : {"little", "big"}) {
    SCOPED_TRACE(endianness);
    const test::TempDir dir;
    const MessageCatalogue catalogue = Compiled(dir, po, endianness);
    ASSERT_FALSE(catalogue.Empty());
    EXPECT_STREQ(catalogue.Translate("cannot be opened"), "開けません");
    EXPECT_STREQ(catalogue.Translate("%s left"), "残り %s");
    EXPECT_STREQ(catalogue.Translate("%s thumbnail written"), "サムネール %s 枚");
    EXPECT_STREQ(catalogue.Translate("not translated"), "not translated");
    EXPECT_STREQ(catalogue.Translate("cannot be"), "cannot be");
    EXPECT_STREQ(catalogue.Translate("zzz"), "zzz");
    EXPECT_STREQ(catalogue.Translate(""), "");
  }
}

TEST(MessageCatalogue, AFileThatIsNoCatalogueTranslatesNothing) {
  const test::TempDir dir;
  for (const std::string& bytes :
       {std::string(), std::string("\xde\x12\x04\x95", 4), std::string(40, 'x'),
        // The magic number, then tables past the file's end.
        std::string("\xde\x12\x04\x95\0\0\0\0\x10\0\0\0\xff\xff\0\0\x20\0\0\0\0\0\0\0\0\0\0\0",
                    28)}) {
    test::WriteFile(dir.Path() / "bad.mo", bytes);
    const MessageCatalogue catalogue = MessageCatalogue::Load((dir.Path() / "bad.mo").string());
    EXPECT_TRUE(catalogue.Empty());
    EXPECT_STREQ(catalogue.Translate("cannot be opened"), "cannot be opened");
  }
  EXPECT_TRUE(MessageCatalogue::Load((dir.Path() / "none.mo").string()).Empty());
}

// The window's reasons: a failure's words said through the Japanese
// catalogue of the build.
TEST(MessageCatalogue, TheBuildsJapaneseCatalogueSaysAFailuresWords) {
  UseCatalogueFolder(PIXLETTE_BUILD_LOCALE_DIR);
  const MessageCatalogue& japanese = ProgramCatalogue("ja");
  ASSERT_FALSE(japanese.Empty());
  const Translator translate = [&](const char* english) { return japanese.Translate(english); };
  EXPECT_EQ(Say(Words("cannot be opened", {}, ENOENT), translate),
            "開けません: そのファイルもフォルダーもありません");
  EXPECT_EQ(Say(Words("damaged JPEG data: %s (libjpeg #%s)", {"Bogus marker length", "13"}),
                translate),
            "JPEG のデータが壊れています: Bogus marker length（libjpeg #13）");
  EXPECT_TRUE(ProgramCatalogue("xx").Empty());
  UseCatalogueFolder("");
}

}  // namespace
}  // namespace pixlette
