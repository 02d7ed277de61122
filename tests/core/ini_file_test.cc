// The settings file: what the Windows program wrote reads and writes back
// byte for byte, the reading rules of hand-edited files, the byte limits,
// the UTF-8 form for texts that Shift-JIS cannot hold, and saves that fail
// without harming the file.
#include "settings/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "tests/core/faulty_disk.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::DataFile;
using test::FileSizeLimit;
using test::PermissionsCount;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Names = std::vector<std::string>;
using Values = std::vector<std::pair<std::string, std::string>>;

// A string_view cannot be joined to a std::string with "+", so the tests that build file contents
// wrap it in std::string first.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// "前回使用したの設定" in CP932, spelled out so that no converter is trusted.
const std::string kDefaultSetCp932 =
    "\x91\x4f\x89\xf1\x8e\x67\x97\x70\x82\xb5\x82\xbd\x82\xcc\x90\xdd\x92\xe8";

// tests/data/settings_windows.ini as UTF-8 text.
const std::string kWindowsFileText =
    "[前回使用したの設定]\r\n"
    "txtOrgDir=C:\\写真\\ソフト\r\n"
    "txtNailDir=C:\\写真\\ｻﾑﾈｰﾙ\r\n"
    "txtBefore=tny\r\nSpnQuality=80\r\ntxtSizeX=128\r\ntxtSizeY=96\r\n"
    "[旅行]\r\n"
    "txtOrgDir=D:\\旅行\\表\r\n"
    "txtNailDir=D:\\旅行\r\n"
    "txtBefore=～①\r\n"
    "SpnQuality=75\r\ntxtSizeX=400\r\ntxtSizeY=300\r\n";

// Each value here also stands in kWindowsFileText, and both are checked against
// tests/data/settings_windows.ini, so a change to one of the three must be made in the others.
const Values kWindowsDefaultSet = {{"txtOrgDir", "C:\\写真\\ソフト"},
                                   {"txtNailDir", "C:\\写真\\ｻﾑﾈｰﾙ"},
                                   {"txtBefore", "tny"},
                                   {"SpnQuality", "80"},
                                   {"txtSizeX", "128"},
                                   {"txtSizeY", "96"}};
// The "～" here is U+FF5E, which CP932 holds as 0x81 0x60. It looks like the wave dash U+301C of
// the UTF-8 cases, but swapping the two would turn the file into UTF-8 and break the byte
// comparisons.
const Values kWindowsTripSet = {{"txtOrgDir", "D:\\旅行\\表"}, {"txtNailDir", "D:\\旅行"},
                                {"txtBefore", "～①"},          {"SpnQuality", "75"},
                                {"txtSizeX", "400"},           {"txtSizeY", "300"}};

// The message of the Exception that a write raises, or "no exception".
std::string WriteMessage(TIniFile& ini, const std::string& section, const Values& values) {
  // Only Exception is caught, so anything else that is thrown still fails the test. The fallback
  // text can equal no expected message, so a write that wrongly succeeds shows up in the
  // comparison.
  try {
    ini.WriteStrings(section, values);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "no exception";
}

// GoogleTest builds a new fixture for each test, so no test sees the files of another.
class IniFileTest : public testing::Test {
 protected:
  std::string WindowsFile() const {
    // The tests work on a copy, so the file in tests/data is never written to. fs::copy_file
    // throws when the target exists, so a test can call this once only.
    const fs::path path = dir_.Path() / "Pixlette.ini";
    fs::copy_file(DataFile("settings_windows.ini"), path);
    return path;
  }
  // This only forms a path and creates nothing. The default name is the one WindowsFile() uses, so
  // a test that needs a second file beside that one passes its own name, such as "Fresh.ini".
  std::string NewPath(const std::string& name = "Pixlette.ini") const { return dir_.Path() / name; }

  TempDir dir_;
};

// ---------------------------------------------------------------- the Windows program's file

TEST_F(IniFileTest, ReadsTheFileTheWindowsProgramWrote) {
  const TIniFile ini(WindowsFile());
  EXPECT_EQ(ini.ReadSections(), (Names{kDefaultSetName, "旅行"}));
  // A braced list in a range-for needs elements of one type: both pairs come out as a const char*
  // and a Values.
  for (const auto& [section, values] :
       {std::pair{kDefaultSetName, kWindowsDefaultSet}, std::pair{"旅行", kWindowsTripSet}}) {
    for (const auto& [key, value] : values) {
      EXPECT_EQ(ini.ReadString(section, key, "<none>"), value) << section << " " << key;
    }
  }
  // The default has two ways to come back: the section is there without the key, or the section
  // itself is missing.
  EXPECT_EQ(ini.ReadString("旅行", "txtMissing", "既定"), "既定");
  EXPECT_EQ(ini.ReadString("無い設定", "txtOrgDir", "既定"), "既定");
}

TEST_F(IniFileTest, WritingTheSameValuesBackChangesNoByte) {
  TIniFile ini(WindowsFile());
  ini.WriteStrings(kDefaultSetName, kWindowsDefaultSet);
  ini.WriteStrings("旅行", kWindowsTripSet);
  // The bytes are compared, not the values read back, so a changed line end, key order or encoding
  // would fail here too.
  EXPECT_EQ(ReadFile(ini.FileName()), ReadFile(DataFile("settings_windows.ini")));
}

TEST_F(IniFileTest, ANewFileHasTheWindowsLayout) {
  TIniFile ini(NewPath());
  ini.WriteStrings(kDefaultSetName, {{"txtOrgDir", "/home/写真"},
                                     {"txtNailDir", "/home/写真"},
                                     {"txtBefore", "tny"},
                                     {"SpnQuality", "80"},
                                     {"txtSizeX", "128"},
                                     {"txtSizeY", "128"}});
  // Spelled out in bytes for the same reason as the set name: 0x8E 0xCA 0x90 0x5E is "写真" in
  // CP932. Keys must come out in the order they were passed, each line ending in CR LF.
  const std::string first_set =
      "[" + kDefaultSetCp932 +
      "]\r\n"
      "txtOrgDir=/home/\x8e\xca\x90\x5e\r\n"
      "txtNailDir=/home/\x8e\xca\x90\x5e\r\n"
      "txtBefore=tny\r\nSpnQuality=80\r\ntxtSizeX=128\r\ntxtSizeY=128\r\n";
  EXPECT_EQ(ReadFile(ini.FileName()), first_set);

  // A new set goes to the end; a key of a set that is there changes in place.
  ini.WriteStrings("旅行", {{"txtOrgDir", "/旅行"}, {"txtBefore", "ｻﾑ"}});
  ini.WriteString(kDefaultSetName, "txtSizeX", "400");
  std::string expected = first_set;
  // 12 is the length of "txtSizeX=128". The new text has the same length, and the rest of the set
  // must not move.
  expected.replace(expected.find("txtSizeX=128"), 12, "txtSizeX=400");
  // Half-width katakana take one byte each in CP932, so "ｻﾑ" is just 0xBB 0xD1.
  expected += "[\x97\xb7\x8d\x73]\r\ntxtOrgDir=/\x97\xb7\x8d\x73\r\ntxtBefore=\xbb\xd1\r\n";
  EXPECT_EQ(ReadFile(ini.FileName()), expected);
  EXPECT_EQ(ini.ReadSections(), (Names{kDefaultSetName, "旅行"}));
}

// ---------------------------------------------------------------- round trips

struct RoundTripCase {
  const char* label;
  std::string name;
  std::string value;
  // The expected encoding is checked by whether the saved file starts with the byte order mark.
  bool utf8_file;           // the file must turn into UTF-8 to hold the texts
  // Only the name with blanks at its ends needs this: "  spaced  " is listed as "spaced". The
  // default member initializer lets the other cases leave it out.
  std::string listed = {};  // the name as listed, when not the name itself
};

TEST_F(IniFileTest, EveryKindOfSetNameAndValueReadsBackUnchanged) {
  const std::vector<RoundTripCase> cases = {
      {"ASCII", "Set 1", "/home/user/photos", false},
      {"Japanese, half-width katakana", "写真ｻﾑﾈｰﾙ", "/mnt/写真/ｻﾑﾈｰﾙ", false},
      // Second bytes "\" (ソ, 表) and "]" (ゾ) in CP932.
      {"CP932 trail bytes", "ソ表ゾ", "/ソ/表/ゾ]", false},
      {"brackets and signs", "a]b[c=d;e]", "x=y;z[w]", false},
      {"leading ';' and '['", ";[set]", ";not a comment", false},
      {"quotes", "\"q\"", "\"quoted\"", false},
      {"single quotes", "'q", "'single'", false},
      {"blanks at the value's ends", "blanks", "  padded folder\t", false},
      {"only blanks", "blank value", "   ", false},
      {"empty value", "empty", "", false},
      {"2,047 bytes", "long", std::string(2047, 'v'), false},
      {"blanks at the name's ends", "  spaced  ", "/x", false, "spaced"},
      {"wave dash U+301C", "〜", "/a〜b", true},
      {"yen sign", "¥", "¥100", true},
      {"emoji", "📷 photos", "/home/📷", true},
      // A file name's Shift-JIS bytes, which are not UTF-8.
      {"raw bytes", "\x83\x5c\x95\x5c", "/photos/\x83\x5c\x95\x5c\xff", true},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a folder of its own, since fs::copy_file would throw on the file left by the
    // case before.
    const TempDir dir;
    const fs::path path = dir.Path() / "Pixlette.ini";
    fs::copy_file(DataFile("settings_windows.ini"), path);
    TIniFile ini(path);
    // The name is also stored as a value, so every name is tried in both places. "  spaced  "
    // loses its blanks as a section name but must keep them as a value.
    ini.WriteStrings(c.name, {{"txtOrgDir", c.value}, {"txtBefore", c.name}});

    const std::string listed = c.listed.empty() ? c.name : c.listed;
    EXPECT_EQ(ini.ReadSections(), (Names{kDefaultSetName, "旅行", listed}));
    // The lookup uses the name as it was written and the next one uses the listed name: both
    // spellings must reach the same section.
    EXPECT_EQ(ini.ReadString(c.name, "txtOrgDir", "<none>"), c.value);
    EXPECT_EQ(ini.ReadString(listed, "txtBefore", "<none>"), c.name);
    // A set that was not written to must survive, also when the whole file is converted to UTF-8.
    // "表" is a good probe, because its second CP932 byte is a backslash.
    EXPECT_EQ(ini.ReadString("旅行", "txtOrgDir", "<none>"), "D:\\旅行\\表");
    EXPECT_EQ(ReadFile(path).starts_with(kBom), c.utf8_file);

    // Written again under the listed name, the set keeps its one section.
    const std::string changed = "2" + c.value.substr(c.value.empty() ? 0 : 1);
    // The new value swaps the first byte of the old one for "2"; the size check above is needed
    // because substr(1) throws on an empty string. For "¥100" it cuts the two-byte "¥" apart and
    // leaves a lone 0xA5, so that case also rewrites a value that is not UTF-8.
    ini.WriteString(listed, "txtOrgDir", changed);
    // The two sets of the Windows file and the new one. A fourth would mean that the listed name
    // was not recognised and a second section was added.
    EXPECT_EQ(ini.ReadSections().size(), 3u);
    EXPECT_EQ(ini.ReadString(c.name, "txtOrgDir", "<none>"), changed);
  }
}

// ---------------------------------------------------------------- the UTF-8 form

TEST_F(IniFileTest, ATextThatShiftJisCannotHoldTurnsTheWholeFileIntoUtf8) {
  TIniFile ini(WindowsFile());
  ini.WriteStrings("📷", {{"txtOrgDir", "/home/📷"}});
  // The sets that were already there must be converted along with the new one, since a file has a
  // single encoding.
  std::string expected = std::string(kBom) + kWindowsFileText + "[📷]\r\ntxtOrgDir=/home/📷\r\n";
  EXPECT_EQ(ReadFile(ini.FileName()), expected);
  for (const auto& [key, value] : kWindowsTripSet) {
    EXPECT_EQ(ini.ReadString("旅行", key, "<none>"), value);
  }

  // Once UTF-8, the file stays so, and changes only the line it must.
  ini.WriteString(kDefaultSetName, "txtBefore", "サム");
  // 13 is the length of "txtBefore=tny". Shift-JIS could hold "サム", but the set "📷" is still in
  // the file, so the file has to remain UTF-8.
  expected.replace(expected.find("txtBefore=tny"), 13, "txtBefore=サム");
  EXPECT_EQ(ReadFile(ini.FileName()), expected);
}

TEST_F(IniFileTest, TheFileGoesBackToShiftJisOnceNoTextNeedsUtf8) {
  // The Windows program's own file, a remark and a hand-written line
  // included, in and out of UTF-8: each save picks the encoding afresh.
  const std::string windows_bytes = ReadFile(DataFile("settings_windows.ini"));
  const std::string path = NewPath();
  // The added remark holds Japanese text but is no key line. It has to be converted each way like
  // the rest and end up with the same four bytes.
  WriteFile(path, windows_bytes + "; \x8e\xca\x90\x5e\r\n");  // "; 写真"
  TIniFile ini(path);
  // The saves run in order on one file, so each starts from what the one before left. The second
  // replaces the emoji of the first, which leaves nothing that needs UTF-8. The third and fourth
  // change the default set, and the fifth puts "tny" back there, so the trip set's "サム" is the one
  // lasting change.
  const struct {
    const char* what;
    const char* section;
    const char* value;  // written as txtBefore
    bool utf8;          // the file after the save
  } saves[] = {
      {"an emoji in a value", "旅行", "📷", true},
      {"a text Shift-JIS holds, beside the emoji", "旅行", "サム", false},
      {"an emoji in the default set", kDefaultSetName, "tny📷", true},
      {"a \"〜\" that would come back as another character", kDefaultSetName, "〜", true},
      {"the default set's own text again", kDefaultSetName, "tny", false},
  };
  for (const auto& save : saves) {
    ini.WriteString(save.section, "txtBefore", save.value);
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(bytes.starts_with(kBom), save.utf8) << save.what;
    EXPECT_EQ(ini.ReadString(save.section, "txtBefore", "<none>"), save.value) << save.what;
    // The other five values of the set must survive each change of encoding; txtBefore is left out
    // because the saves change it.
    for (const auto& [key, value] : kWindowsDefaultSet) {
      if (key != "txtBefore") {
        EXPECT_EQ(ini.ReadString(kDefaultSetName, key, ""), value);
      }
    }
  }
  // Back where it started: the Windows program's bytes, but for the one value.
  std::string expected = windows_bytes + "; \x8e\xca\x90\x5e\r\n";
  // 14 bytes are the ten of "txtBefore=" and the four of "～①". The "サム" put in their place, 0x83
  // 0x54 0x83 0x80, is what the second save wrote.
  expected.replace(expected.find("txtBefore=\x81\x60\x87\x40"), 14, "txtBefore=\x83\x54\x83\x80");
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_TRUE(ReadFile(path).starts_with("[" + kDefaultSetCp932 + "]\r\n"));
}

TEST_F(IniFileTest, BytesThatAreNotUtf8AreStoredAsTheyAre) {
  TIniFile ini(WindowsFile());
  const std::string folder = "/photos/\x83\x5c\x95\x5c";  // "ソ表" as a Shift-JIS file name
  ini.WriteString("raw", "txtOrgDir", folder);
  // The result is a UTF-8 file with four bytes in it that are not UTF-8. Had they been taken for
  // Shift-JIS and converted to "ソ表", the path would no longer name the same folder.
  EXPECT_EQ(ReadFile(ini.FileName()),
            std::string(kBom) + kWindowsFileText + "[raw]\r\ntxtOrgDir=" + folder + "\r\n");
  EXPECT_EQ(ini.ReadString("raw", "txtOrgDir", ""), folder);
}

TEST_F(IniFileTest, ReadsAFileWithAByteOrderMarkAsUtf8) {
  const std::string path = NewPath();
  // Behind the mark, 0x83 0x5C must not be read as the CP932 "ソ": the mark alone decides how the
  // file is decoded.
  WriteFile(path, std::string(kBom) + "[写真]\r\nkey=📷 \x83\x5c\r\n");
  const TIniFile ini(path);
  EXPECT_EQ(ini.ReadSections(), Names{"写真"});
  EXPECT_EQ(ini.ReadString("写真", "key", ""), "📷 \x83\x5c");
}

TEST_F(IniFileTest, BytesThatAreNotShiftJisComeBackAsTheyAre) {
  // 0x80 and 0xFD stand for no character; 0x85 0x40 and 0x85 0x5D have the
  // shape of a 2-byte character but no place in CP932, so the "]" closes.
  const std::string path = NewPath();
  WriteFile(path, "[S\x80\x85]\r\nkey=a\x80 \xfd \x85\x40 \x82\xa0\r\n");
  TIniFile ini(path);
  const std::string name = "S\x80\x85";
  // Only 0x82 0xA0 is a CP932 character here and turns into "あ"; the bytes around it pass through
  // unchanged.
  const std::string value = "a\x80 \xfd \x85\x40 あ";
  EXPECT_EQ(ini.ReadSections(), Names{name});
  EXPECT_EQ(ini.ReadString(name, "key", ""), value);

  // The same after the file has turned into UTF-8.
  ini.WriteString("📷", "key", "x");
  // The save rewrites the file with "あ" as UTF-8 and the odd bytes as they were, and the same name
  // and value must be read from that form.
  EXPECT_EQ(ini.ReadSections(), (Names{name, "📷"}));
  EXPECT_EQ(ini.ReadString(name, "key", ""), value);
}

// ---------------------------------------------------------------- hand-edited files

TEST_F(IniFileTest, ReadsHandEditedFilesByTheProfileRules) {
  const std::string path = NewPath();
  WriteFile(path,
            "; a comment before any section\r\n"
            "orphan=before any section\r\n"
            "[Hand]\r\n"
            "  Folder  =  /photos/trip  \r\n"
            "Quoted=\"  kept  \"\r\n"
            "Single=' x '\r\n"
            "Unmatched=\"open\r\n"
            "Equals=a=b\r\n"
            "no equals sign here\r\n"
            "; Hidden=a comment\r\n"
            "Folder=second key of the name\r\n"
            "Empty=\r\n"
            "[NoClose\r\n"
            "[\x83\x5d\r\n"  // "[ゾ": the second byte of "ゾ" is no "]"
            "\t[ Spaced ]  ; a remark\r\n"
            "Key=spaced section\r\n"
            "[hand] ; \x83\x5d\r\n"  // "ゾ" in a remark after the header
            "Late=in the second section of the name\r\n"
            "[Lf]\n"
            "lf=only\n"
            "[Cr]\r"
            "cr=only\r"
            "[Last]\r\n"
            "tail=no line end");
  const TIniFile ini(path);
  // Listing keeps "Hand" and "hand" as two entries although lookups ignore case. The two headers
  // without a closing "]" are missing, and the blanks inside "[ Spaced ]" are gone.
  EXPECT_EQ(ini.ReadSections(), (Names{"Hand", "Spaced", "hand", "Lf", "Cr", "Last"}));

  struct Case {
    const char* section;
    const char* key;
    // An empty string would not do as the sign for "not found", because the key "Empty" is there
    // and has exactly that value.
    const char* value;  // nullptr: the default comes back
  };
  // The first match wins for keys and for sections: "Folder" gives "/photos/trip", not the second
  // line of that name, and "Late" is not found because the search stays in "[Hand]" and never goes
  // on to "[hand]". Blanks are trimmed before quotes are taken off, so the quoted value keeps its
  // inner blanks. A quote is taken off only with its partner, so "Unmatched" keeps its own.
  const Case cases[] = {
      {"Hand", "Folder", "/photos/trip"},
      {"HAND", "FOLDER", "/photos/trip"},
      {" hand\t", "  folder ", "/photos/trip"},
      {"Hand", "Quoted", "  kept  "},
      {"Hand", "Single", " x "},
      {"Hand", "Unmatched", "\"open"},
      {"Hand", "Equals", "a=b"},
      {"Hand", "Empty", ""},
      {"Hand", "Hidden", nullptr},
      {"Hand", "no equals sign here", nullptr},
      {"Hand", "Late", nullptr},
      {"", "orphan", nullptr},
      {"NoClose", "Key", nullptr},
      {"Spaced", "Key", "spaced section"},
      {"Lf", "lf", "only"},
      {"Cr", "cr", "only"},
      {"Last", "tail", "no line end"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.value ? c.value : "<default>")
        << "[" << c.section << "] " << c.key;
  }
}

TEST_F(IniFileTest, AWriteChangesOnlyTheLinesItMust) {
  struct Case {
    const char* label;
    std::string before;
    const char* section;
    Values values;
    std::string after;
  };
  // In a changed line everything up to the "=" stays, blanks and spelling included, and only what
  // follows is replaced. An existing line keeps its own end while a new line gets CR LF, so the LF
  // case ends up with both. Reading takes off one pair of matching quotes, so a value with such a
  // pair is written with another around it: "q" with its quotes becomes ""q"". The value that
  // starts with one kind of quote and ends with the other loses nothing when read, and goes in
  // bare.
  const Case cases[] = {
      {"a key in its place, keeping its spelling",
       "[S]\r\n  Key =old\r\nb=1\r\n",
       "s",
       {{"KEY", "new"}},
       "[S]\r\n  Key =new\r\nb=1\r\n"},
      {"the first of two sections of a name",
       "[A]\r\nk=1\r\n[a]\r\nk=2\r\n",
       "a",
       {{"k", "3"}},
       "[A]\r\nk=3\r\n[a]\r\nk=2\r\n"},
      {"the first of two keys of a name",
       "[A]\r\nk=1\r\nK=2\r\n",
       "A",
       {{"k", "3"}},
       "[A]\r\nk=3\r\nK=2\r\n"},
      {"a new key after the section's last line that is not blank",
       "[S]\r\na=1\r\n; note\r\n\r\n \r\n[T]\r\n",
       "S",
       {{"b", "2"}, {"c", "3"}},
       "[S]\r\na=1\r\n; note\r\nb=2\r\nc=3\r\n\r\n \r\n[T]\r\n"},
      {"a new section after a last line without an end",
       "[S]\r\na=1",
       "T",
       {{"b", "2"}},
       "[S]\r\na=1\r\n[T]\r\nb=2\r\n"},
      {"a new key after a header without an end", "[S]", "S", {{"b", "2"}}, "[S]\r\nb=2\r\n"},
      {"a key before any section belongs to none",
       "a=1\r\n[S]\r\n",
       "S",
       {{"a", "2"}},
       "a=1\r\n[S]\r\na=2\r\n"},
      {"LF and CR lines keep their ends",
       "[S]\na=1\n[T]\rb=1\r",
       "S",
       {{"a", "2"}, {"n", "3"}},
       "[S]\na=2\nn=3\r\n[T]\rb=1\r"},
      {"a line without ']' is no header", "[x\r\n", "x", {{"a", "1"}}, "[x\r\n[x]\r\na=1\r\n"},
      {"a header with a remark after it",
       "[S] ; remark\r\na=1\r\n",
       "S",
       {{"a", "2"}},
       "[S] ; remark\r\na=2\r\n"},
      {"values that the reading rules would change go in quotes",
       "",
       "S",
       {{"a", " x "}, {"b", "\"q\""}, {"c", "'q'"}, {"d", "\"q'"}},
       "[S]\r\na=\" x \"\r\nb=\"\"q\"\"\r\nc=\"'q'\"\r\nd=\"q'\r\n"},
      {"the same key twice in one write", "", "S", {{"a", "1"}, {"A", "2"}}, "[S]\r\na=2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TempDir dir;
    const fs::path path = dir.Path() / "Pixlette.ini";
    // An empty "before" means that no file exists at all, so these cases also cover creating one.
    if (!c.before.empty()) WriteFile(path, c.before);
    TIniFile(path).WriteStrings(c.section, c.values);
    // The object is already gone at this point and the file is read straight from disk: a write
    // needs no separate call to save it.
    EXPECT_EQ(ReadFile(path), c.after);
  }
}

TEST_F(IniFileTest, KeepsLongLinesAndBinaryJunkByteForByte) {
  const std::string long_value(100000, 'L');
  const char kJunk[] = "junk \0\xff\x80\x81 line";
  // The junk has a zero byte inside, so the length must be given, or the string would end there.
  // The 1 taken off is the terminating zero that sizeof counts.
  const std::string junk(kJunk, sizeof kJunk - 1);
  const std::string path = NewPath();
  WriteFile(path, "; kept\r\n[Photos]\r\n  Folder  =  /old  \r\n" + junk +
                      "\r\nLong=" + long_value + "\r\nOther=stays\n\r\n[Next]\rtail=no end");
  TIniFile ini(path);
  // Only the value handed out is cut to 2,047 bytes. The writes below must still put back all
  // 100,000.
  EXPECT_EQ(ini.ReadString("Photos", "Long", ""), long_value.substr(0, 2047));
  EXPECT_EQ(ini.ReadSections(), (Names{"Photos", "Next"}));

  // The section and key names differ in case from those in the file. "Added" has to go above the
  // blank line that ends the section, not right before "[Next]".
  ini.WriteStrings("photos", {{"FOLDER", "/new"}, {"Added", "1"}});
  // The last line has no end, so one must be added first, or the new key would run into "tail=no
  // end".
  ini.WriteString("Next", "more", "x");
  ini.WriteString("New", "k", "v");
  EXPECT_EQ(ReadFile(path), "; kept\r\n[Photos]\r\n  Folder  =/new\r\n" + junk +
                                "\r\nLong=" + long_value +
                                "\r\nOther=stays\nAdded=1\r\n\r\n[Next]\rtail=no end\r\nmore=x\r\n"
                                "[New]\r\nk=v\r\n");
}

// ---------------------------------------------------------------- limits

TEST_F(IniFileTest, AValueComesBackCutTo2047BytesOfTheFile) {
  std::string a1500;  // "あ" is 2 bytes in CP932, 3 in UTF-8
  for (int i = 0; i < 1500; ++i) a1500 += "あ";
  // The strings are UTF-8, so n characters are n × 3 bytes. 1,023 characters are 2,046 bytes in
  // CP932, and one more would make 2,048, over the limit of 2,047. In a UTF-8 file the limit falls
  // after 682 characters, again 2,046 bytes.
  const std::string a1000 = a1500.substr(0, 1000 * 3);
  const std::string a1023 = a1500.substr(0, 1023 * 3);
  const std::string a682 = a1500.substr(0, 682 * 3);
  std::string camera600;
  for (int i = 0; i < 600; ++i) camera600 += "📷";

  struct Case {
    const char* label;
    std::string file;  // "" for no key: the default is read
    std::string default_value;
    std::string expected;
  };
  const std::string cp932_a1500 = [] {
    std::string s;
    for (int i = 0; i < 1500; ++i) s += "\x82\xa0";
    return s;
  }();
  // A one-byte character in front shifts the pairs: 1 + 1,023 × 2 is exactly 2,047. In the quoted
  // case, cutting first would leave the opening quote and 2,046 letters. The default of 1,000
  // characters is 3,000 bytes in UTF-8 but 2,000 in CP932, so it comes whole. An emoji takes 4
  // bytes, so 511 of them make 2,044 and a 512th would not fit.
  const Case cases[] = {
      {"3,000 ASCII bytes", "[S]\r\nk=" + std::string(3000, 'a') + "\r\n", "",
       std::string(2047, 'a')},
      {"2-byte characters are not cut in two", "[S]\r\nk=" + cp932_a1500 + "\r\n", "", a1023},
      {"a 1-byte character first", "[S]\r\nk=\xb1" + cp932_a1500 + "\r\n", "", "ｱ" + a1023},
      {"a UTF-8 file counts UTF-8 bytes", std::string(kBom) + "[S]\r\nk=" + a1500 + "\r\n", "",
       a682},
      {"a quoted value is cut after its quotes go", "[S]\r\nk=\"" + std::string(3000, 'q') + "\"",
       "", std::string(2047, 'q')},
      {"a long default", "", std::string(3000, 'd'), std::string(2047, 'd')},
      {"a default counts its CP932 bytes", "", a1500, a1023},
      {"a default within 2,047 CP932 bytes comes whole", "", a1000, a1000},
      {"a default that CP932 cannot hold counts UTF-8", "", camera600,
       camera600.substr(0, 511 * 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = NewPath();
    // All cases share one path, so the file is written even when it is empty: that removes the key
    // left by the case before.
    WriteFile(path, c.file);
    EXPECT_EQ(TIniFile(path).ReadString("S", "k", c.default_value), c.expected);
  }
}

TEST_F(IniFileTest, SectionNamesComeThroughA16384ByteBuffer) {
  // Names of the letters a, b, c ..., each `lengths[i]` bytes long; the
  // buffer holds each name with a zero byte, and one zero byte more.
  struct Case {
    const char* label;
    std::vector<size_t> lengths;
    std::string last;  // appended to the file after the ASCII names
    Names tail;        // what the list ends with after the ASCII names that fit
    // How many of the names made from `lengths` come back whole; a name that is cut goes into
    // `tail` instead.
    size_t ascii_listed;
  };
  const std::vector<size_t> fifteen(15, 1023);  // 15 × 1,024 = 15,360 bytes
  // Takes the first vector by value, so `fifteen` stays as it is for the next case.
  auto plus = [](std::vector<size_t> v, std::vector<size_t> more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  std::string a100;
  for (int i = 0; i < 100; ++i) a100 += "\x82\xa0";
  // After fifteen names 16,384 - 15,360 = 1,024 bytes are left. Less two zero bytes that is room
  // for 1,022 letters, so a 16th name of 1,023 loses one, and a name of 1,022 fits but leaves no
  // room for the 17th. In the last case 16,384 - 16,367 = 17 bytes are left, 15 without the zeros,
  // which hold seven 2-byte characters and leave one byte unused.
  const Case cases[] = {
      {"the 16th name is cut to leave room for two zero bytes",
       plus(fifteen, {1023, 5}),
       "",
       {std::string(1022, 'p')},
       15},
      {"the 16th name fits exactly, the 17th is left out",
       plus(fifteen, {1022, 5}),
       "",
       {std::string(1022, 'p')},
       15},
      {"a cut never splits a 2-byte character",
       plus({1021}, std::vector<size_t>(15, 1022)),  // 1,022 + 15 × 1,023 = 16,367 bytes
       "[" + a100 + "]\r\n",
       {"あああああああ"},
       16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string file;
    Names expected;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      // The 16th name is made of "p", the letter that the expected tails use.
      const std::string name(c.lengths[i], static_cast<char>('a' + i));
      file += "[" + name + "]\r\nk=v\r\n";
      if (i < c.ascii_listed) expected.push_back(name);
    }
    file += c.last;
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    const std::string path = NewPath();
    WriteFile(path, file);
    EXPECT_EQ(TIniFile(path).ReadSections(), expected);
  }
}

// ---------------------------------------------------------------- failures

TEST_F(IniFileTest, TextsTheFileCannotHoldAreRefusedAndChangeNothing) {
  struct Case {
    const char* label;
    std::string section;
    Values values;
  };
  // Each of these would read back as something else: "/a\nb=c" would add a line with a key "b",
  // "a=b" would become a key "a", and "[k]" a header. The good pair ahead of the bad value shows
  // that a refused write must not store part of its values. The value with a zero byte needs its
  // length given, or the string would stop at that byte.
  const Case cases[] = {
      {"line break in a set name", "a\nb", {{"txtOrgDir", "/x"}}},
      {"carriage return in a set name", "a\rb", {{"txtOrgDir", "/x"}}},
      {"line break in a value, after a good one", "S", {{"a", "1"}, {"txtOrgDir", "/a\nb=c"}}},
      {"zero byte in a value", "S", {{"txtOrgDir", std::string("/a\0b", 4)}}},
      {"\"=\" in a key", "S", {{"a=b", "v"}}},
      {"key starting with \"[\"", "S", {{"[k]", "v"}}},
      {"key starting with \";\"", "S", {{" ;k", "v"}}},
  };
  const std::string path = WindowsFile();
  // The listing covers the whole folder, so a leftover temporary file fails the comparison as
  // well. One listing serves all cases, because none may change anything.
  const auto before = test::FilesIn(dir_.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TIniFile ini(path);
    EXPECT_EQ(WriteMessage(ini, c.section, c.values), path + " に書き込めません");
    EXPECT_EQ(test::FilesIn(dir_.Path()), before);
  }
}

TEST_F(IniFileTest, AFailedSaveLeavesTheFileAsItWas) {
  const PermissionsCount permissions;
  // Permission bits do not stop root, so without help from the test support the saves below would
  // succeed and the test would fail for no good reason.
  if (!permissions.Works()) GTEST_SKIP() << "cannot make permission bits count for root";
  struct Case {
    const char* label;
    // A plain function pointer is enough, because the lambdas capture nothing.
    void (*set_up)(const fs::path& file);
  };
  // Replacing a file by a rename needs write permission on the folder, not on the file, so the
  // read-only file must be refused for its own mode. With an unreadable file the old contents
  // cannot be carried over, and a save would lose them.
  const Case cases[] = {
      {"read-only file",
       [](const fs::path& file) { fs::permissions(file, fs::perms::owner_read); }},
      {"read-only folder",
       [](const fs::path& file) {
         fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
       }},
      {"unreadable file",
       [](const fs::path& file) { fs::permissions(file, fs::perms::owner_write); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TempDir dir;
    // The file sits in a subfolder, so a case can lock that folder and leave the temporary folder
    // itself alone.
    const fs::path file = dir.MakeDir("app") / "Pixlette.ini";
    fs::copy_file(DataFile("settings_windows.ini"), file);
    c.set_up(file);
    TIniFile ini(file);
    const std::string message = WriteMessage(ini, "新", {{"txtOrgDir", "/x"}});
    // The rights come back before the checks, because FilesIn has to read the file and one case
    // has taken that right away.
    fs::permissions(file.parent_path(), fs::perms::owner_all);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(message, file.string() + " に書き込めません");
    EXPECT_EQ(test::FilesIn(file.parent_path()),
              (std::map<std::string, std::string>{
                  {"Pixlette.ini", ReadFile(DataFile("settings_windows.ini"))}}));
  }
}

TEST_F(IniFileTest, AFullDiskLeavesTheFileAsItWas) {
  const std::string path = WindowsFile();
  const auto before = test::FilesIn(dir_.Path());
  TIniFile ini(path);
  std::string message;
  {
    // 64 bytes are fewer than the file already has, so the save breaks off partway. The inner
    // block keeps the limit to the save alone, away from the checks after it.
    const FileSizeLimit limit(64);
    message = WriteMessage(ini, "新", {{"txtOrgDir", "/x"}});
  }
  EXPECT_EQ(message, path + " に書き込めません");
  EXPECT_EQ(test::FilesIn(dir_.Path()), before);

  // Without an earlier file, none is left either.
  TIniFile fresh(NewPath("Fresh.ini"));
  {
    // The new file would be 20 bytes, 6 for the header and 14 for the key line, so a limit of 8
    // stops it within the second line.
    const FileSizeLimit limit(8);
    message = WriteMessage(fresh, "新", {{"txtOrgDir", "/x"}});
  }
  EXPECT_EQ(message, fresh.FileName() + " に書き込めません");
  EXPECT_EQ(test::FilesIn(dir_.Path()), before);
}

// Each way the disk can fail under a save: the user is told, the file stays
// as it was and no temporary file is left.
TEST_F(IniFileTest, EachDiskFailureIsToldAndLeavesTheFileAsItWas) {
  using Call = test::FaultyDisk::Call;
  // The failures are spread over the steps of a save, from reading the old contents to the final
  // rename. Sync and close fail after the data has been handed over, so a save that checks only
  // its writes would miss them. The user's message is the same whatever the error value.
  const struct {
    const char* what;
    Call call;
    int error_value;
  } cases[] = {
      {"a full disk", Call::kWrite, ENOSPC},
      {"an I/O error", Call::kWrite, EIO},
      {"a failed sync", Call::kSync, EIO},
      {"a deferred write error", Call::kClose, EIO},
      {"a folder that takes no new file", Call::kMakeTemporary, EACCES},
      {"a refused rename", Call::kRename, EPERM},
      {"a file that cannot be read", Call::kRead, EIO},
  };
  const std::string path = WindowsFile();
  const auto before = test::FilesIn(dir_.Path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new disk for each case keeps the failures from piling up.
    test::FaultyDisk disk;
    disk.Fail(c.call, c.error_value);
    TIniFile ini(path, disk);
    EXPECT_EQ(WriteMessage(ini, "新", {{"txtOrgDir", "/x"}}), path + " に書き込めません");
    EXPECT_EQ(test::FilesIn(dir_.Path()), before);
  }
  // A file that cannot be read gives the defaults.
  test::FaultyDisk broken;
  broken.Fail(Call::kRead, EIO);
  const TIniFile ini(path, broken);
  // The file holds 400 for this key, so 128 can only be the default.
  EXPECT_EQ(ini.ReadString("旅行", "txtSizeX", "128"), "128");
  EXPECT_TRUE(ini.ReadSections().empty());
}

TEST_F(IniFileTest, ShortWritesStillSaveTheWholeFile) {
  const std::string path = WindowsFile();
  const std::string whole = NewPath("Whole.ini");
  fs::copy_file(path, whole);
  // An ordinary save on a copy gives the bytes that the save through short writes has to match.
  TIniFile(whole).WriteStrings("新", {{"txtOrgDir", "/x"}});
  test::FaultyDisk disk;
  disk.ShortWrites(3);
  TIniFile(path, disk).WriteStrings("新", {{"txtOrgDir", "/x"}});
  EXPECT_EQ(ReadFile(path), ReadFile(whole));
  // Two saves that both did nothing would also leave equal files; the growth in size rules that
  // out.
  EXPECT_GT(ReadFile(path).size(), ReadFile(DataFile("settings_windows.ini")).size());
}

TEST_F(IniFileTest, APathThatIsNoFileReadsAsMissingAndCannotBeWritten) {
  // A folder that bears the settings file's name: the path exists but cannot be opened as a file.
  const std::string folder = dir_.MakeDir("Pixlette.ini");
  const std::string in_missing_folder = NewPath("missing/Pixlette.ini");
  for (const std::string& path : {folder, in_missing_folder}) {
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString(kDefaultSetName, "txtOrgDir", "既定"), "既定") << path;
    EXPECT_EQ(ini.ReadSections(), Names{}) << path;
    EXPECT_EQ(WriteMessage(ini, kDefaultSetName, {{"txtOrgDir", "/x"}}),
              path + " に書き込めません");
  }
  // A refused write must not create the missing folder on the way, nor leave anything inside the
  // one that is there.
  EXPECT_FALSE(fs::exists(dir_.Path() / "missing"));
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(IniFileTest, AReplacedFileKeepsItsModeAndLinksAreFollowed) {
  const std::string path = WindowsFile();
  // Mode 0640 differs both from the 0600 that temporary files usually get and from the 0644 of a
  // plain create under the common umask, so a mode that was not carried over would show.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  TIniFile(path).WriteString("新", "k", "v");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  const fs::path link = dir_.Path() / "link.ini";
  // The target is relative, so it is resolved from the link's own folder.
  fs::create_symlink("Pixlette.ini", link);
  TIniFile(link).WriteString("新", "k", "through the link");
  // A rename onto the link's own path would put a regular file in its place and leave the real
  // settings file unchanged.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(TIniFile(path).ReadString("新", "k", ""), "through the link");

  // A new file gets what a plain create gives: 0666 less the umask.
  const mode_t saved = ::umask(027);
  // The umask belongs to the whole process, so it is put back right after this one write.
  TIniFile(NewPath("New.ini")).WriteString("S", "k", "v");
  ::umask(saved);
  // 0666 less 027 is 0640: the group loses its write bit and others lose everything.
  EXPECT_EQ(fs::status(NewPath("New.ini")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace pixlette
