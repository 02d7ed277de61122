// The file list's two readings of a text: the mask match of a name against
// a pattern, checked against a plainly written recursive reading of the same
// rule, and ChangePath's resolution of a folder field's text in a small tree,
// after which the list must be consistent whether the text was taken or
// refused.
//
// Input: pattern "\n" name "\n" text; a missing part is empty.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "browse/file_list.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"
#include "fuzz/fuzz_check.h"

namespace {

namespace fs = std::filesystem;
using pixlette::fuzz::Check;

// "*" takes any run of characters, "?" one character, anything else one
// byte equal but for ASCII case; memoised on (name position, pattern position).
class ReferenceMatch {
 public:
  ReferenceMatch(std::string_view name, std::string_view pattern)
      : name_(name), pattern_(pattern), memo_((name.size() + 1) * (pattern.size() + 1), kUnknown) {}

  bool Matches() { return From(0, 0); }

 private:
  enum : char { kUnknown, kNo, kYes };

  bool From(size_t n, size_t p) {
    char& known = memo_[n * (pattern_.size() + 1) + p];
    if (known == kUnknown) known = Compute(n, p) ? kYes : kNo;
    return known == kYes;
  }

  bool Compute(size_t n, size_t p) {
    if (p == pattern_.size()) return n == name_.size();
    if (pattern_[p] == '*') {
      return From(n, p + 1) ||
             (n < name_.size() && From(n + pixlette::Utf8SequenceLength(name_, n), p));
    }
    if (n == name_.size()) return false;
    if (pattern_[p] == '?') return From(n + pixlette::Utf8SequenceLength(name_, n), p + 1);
    return pixlette::FoldCase(pattern_[p]) == pixlette::FoldCase(name_[n]) && From(n + 1, p + 1);
  }

  std::string_view name_;
  std::string_view pattern_;
  std::vector<char> memo_;
};

// Photos/{a.jpg, b.JPG, c.jpeg, .hidden.jpg, sub/}, Other/z.JPG, file.JPG,
// empty/ in a folder of this process, removed at its end.
class Tree {
 public:
  Tree() {
    std::string pattern = fs::temp_directory_path() / "pixlette-fuzz-XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr, "cannot make a scratch folder");
    root_ = fs::canonical(pattern).string();
    for (const char* folder : {"Photos/sub", "Other", "empty"})
      fs::create_directories(root_ + "/" + folder);
    for (const char* file : {"Photos/a.jpg", "Photos/b.JPG", "Photos/c.jpeg", "Photos/.hidden.jpg",
                             "Other/z.JPG", "file.JPG"}) {
      std::FILE* created = std::fopen((root_ + "/" + file).c_str(), "w");
      Check(created != nullptr, "cannot make the tree");
      std::fclose(created);
    }
  }
  ~Tree() {
    std::error_code ignored;
    fs::current_path("/", ignored);
    fs::remove_all(root_, ignored);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};

std::string_view NextPart(std::string_view& input) {
  const size_t end = input.find('\n');
  const std::string_view part = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return part;
}

void CheckMatch(const std::string& name, const std::string& pattern) {
  if (name.size() > 256 || pattern.size() > 256) return;  // keeps the reference's table small
  Check(pixlette::MatchesPattern(name, pattern) == ReferenceMatch(name, pattern).Matches(),
        "MatchesPattern differs from the reference reading");
}

bool MatchesMask(const std::string& name, const std::string& mask) {
  for (size_t start = 0;;) {
    const size_t end = mask.find(';', start);
    if (pixlette::MatchesPattern(name, mask.substr(start, end - start))) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// A text starting with "/" is taken inside the tree, so that the fuzzer reads
// no folder of the system it was not led to by "..".
void CheckChangePath(const Tree& tree, std::string text, bool single) {
  using pixlette::FileList;
  Check(chdir(tree.Root().c_str()) == 0, "cannot enter the tree");
  if (text.starts_with('/')) text = tree.Root() + text;
  FileList list(single ? FileList::Selection::kSingle : FileList::Selection::kExtended);
  list.SetWindowCreated();
  try {
    list.ChangePath(text);
  } catch (const pixlette::Exception&) {
    // A folder that cannot be entered, a name that is not there: refused,
    // and the list must still be whole.
  }
  Check(list.Folder().starts_with('/'), "the folder is a full path");
  Check(static_cast<size_t>(list.Count()) == list.Names().size(), "count and names agree");
  Check(list.FocusedIndex() >= -1 && list.FocusedIndex() < list.Count(), "focus in range");
  int selected = 0;
  for (int i = 0; i < list.Count(); ++i) {
    const std::string& name = list.Name(i);
    Check(!name.empty() && name[0] != '.', "no hidden entry");
    Check(MatchesMask(name, list.Mask()), "every entry matches the mask");
    selected += list.Selected(i);
  }
  if (single) Check(selected <= 1, "a single list selects one entry at most");
  const std::string focused = list.FocusedFilePath();
  Check(focused.empty() ||
            focused == pixlette::JoinPath(list.Folder(), list.Name(list.FocusedIndex())),
        "the focused path is the focused entry's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // ChangePath moves the process's current folder; the fuzzer's own paths
  // may be relative to the one it started in.
  static const std::string start = fs::current_path().string();
  static const Tree tree;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string pattern(NextPart(input));
  const std::string name(NextPart(input));
  const std::string text(input);
  CheckMatch(name, pattern);
  CheckChangePath(tree, text, size % 2 == 1);
  Check(chdir(start.c_str()) == 0, "cannot return to the starting folder");
  return 0;
}
