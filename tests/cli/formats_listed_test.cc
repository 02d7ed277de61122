// Every text that lists the picture formats lists those of the registry:
// --help (English and Japanese), the manual pages (both too), the reference
// and the shell completion, which are written by hand, are held to it here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/options.h"
#include "formats/registry.h"
#include "tests/core/test_support.h"

namespace pixlette::cli {
namespace {

// The file-name patterns a text lists in lower case ("*.heic"): the
// --all-formats list (its "*.JPG" in capitals is the window's mask).
std::set<std::string> LowerCaseMasksIn(const std::string& text) {
  static const std::regex pattern(R"re(\*\.[a-z0-9]+)re");
  std::set<std::string> masks;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    masks.insert(it->str());
  }
  return masks;
}

// The words ([a-z]+) of what the first match of `pattern` in the text
// captures; one word naming the pattern when nothing matches.
std::vector<std::string> WordsOf(const std::string& text, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(pattern))) return {"no match: " + pattern};
  const std::string captured = match[1].str();
  static const std::regex word("[a-z]+");
  std::vector<std::string> words;
  for (auto it = std::sregex_iterator(captured.begin(), captured.end(), word);
       it != std::sregex_iterator(); ++it) {
    words.push_back(it->str());
  }
  return words;
}

std::string Source(const std::string& relative) {
  return test::ReadFile(std::string(PIXLETTE_SOURCE_DIR) + "/" + relative);
}

TEST(FormatsListed, HelpManualReferenceAndCompletionListTheRegistrysFormats) {
  std::set<std::string> masks;
  const std::string all = AllPicturesMask();
  for (size_t start = 0; start <= all.size();) {
    const size_t end = std::min(all.find(';', start), all.size());
    std::string mask = all.substr(start, end - start);
    std::transform(mask.begin(), mask.end(), mask.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    masks.insert(mask);
    start = end + 1;
  }
  std::vector<std::string> keywords;
  for (const OutputFormat* format : OutputFormats()) keywords.push_back(format->keyword);

  const std::string help = UsageText();
  const std::string manual = Source("docs/pixlette-batch.1");
  const std::string japanese_manual = Source("docs/ja/pixlette-batch.1");
  const std::string reference = Source("docs/pixlette-batch.md");
  EXPECT_EQ(LowerCaseMasksIn(help), masks);
  EXPECT_EQ(LowerCaseMasksIn(manual), masks);
  EXPECT_EQ(LowerCaseMasksIn(japanese_manual), masks);
  // The Japanese --help, its msgid beside its msgstr.
  EXPECT_EQ(LowerCaseMasksIn(Source("po/ja.po")), masks);
  EXPECT_EQ(LowerCaseMasksIn(reference), masks);

  EXPECT_EQ(WordsOf(help, R"re(--format ([a-z]+\|[a-z|]*))re"), keywords);
  EXPECT_EQ(WordsOf(manual, R"re(\.BI \\-\\-format "(.*))re"), keywords);
  EXPECT_EQ(WordsOf(japanese_manual, R"re(\.BI \\-\\-format "(.*))re"), keywords);
  EXPECT_EQ(WordsOf(reference, R"re(\[--format ([a-z|]+)\])re"), keywords);
  EXPECT_EQ(WordsOf(Source("resources/completion/pixlette-batch.bash"),
                    R"re(--format\)\s*mapfile[^"]*"([^"]*)")re"),
            keywords);
  EXPECT_EQ(
      WordsOf(Source("resources/completion/_pixlette-batch"), R"re('--format=[^(]*\(([^)]*)\))re"),
      keywords);
}

}  // namespace
}  // namespace pixlette::cli
