/*
 * Builds the scratch folders, file contents and process limits that tests run against, and undoes
 * them when the owning object is destroyed. The file helpers throw on failure so a broken setup
 * can't pass for a result, while the destructors use error codes or ignore results, since throwing
 * there would end the process. The guards save the old state first and put it back on destruction,
 * so nested ones must end in reverse order.
 */
#include "tests/core/test_support.h"

#include "core/temporary_file.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace pixlette::test {

TempDir::TempDir() {
  // mkdtemp overwrites the six X's in place, so it needs this writable string, which then holds
  // the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "pixlette-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back permissions a test may have taken away, so removal works.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator opens a folder only on the next increment, so one with mode 000 can still be
    // entered after this. Links are passed over because permissions() would follow them and change
    // a folder outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(const std::string& relative,
                                     const std::string& content) const {
  const auto path = path_ / relative;
  std::filesystem::create_directories(path.parent_path());
  WriteFile(path, content);
  return path;
}

std::filesystem::path TempDir::MakeDir(const std::string& relative) const {
  const auto path = path_ / relative;
  std::filesystem::create_directories(path);
  return path;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  // An empty file sets failbit on out here, but str() still gives the right empty string.
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << content;
}

std::filesystem::path DataFile(const std::string& name) {
  return std::filesystem::path(PIXLETTE_TEST_DATA) / name;
}

std::set<std::string> NamesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::map<std::string, std::string> FilesIn(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? ReadFile(entry.path()) : kNotAFile;
  }
  return files;
}

// Paths come in directory order, which is unspecified, so sort them before comparing more than
// one.
std::vector<std::string> TemporaryFilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (IsTemporaryName(entry.path().filename().string())) found.push_back(entry.path());
  }
  return found;
}

CurrentDirGuard::CurrentDirGuard() : saved_(std::filesystem::current_path()) {}
CurrentDirGuard::~CurrentDirGuard() {
  std::error_code ec;
  std::filesystem::current_path(saved_, ec);
}

PermissionsCount::PermissionsCount() {
  if (geteuid() != 0) {
    works_ = true;
    return;
  }
  if (syscall(SYS_capget, &header_, saved_) != 0) return;
  __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
  // Only the effective set shrinks; the permitted set keeps both bits, which lets the destructor
  // raise them again.
  reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  works_ = dropped_ = syscall(SYS_capset, &header_, reduced) == 0;
}

PermissionsCount::~PermissionsCount() {
  if (dropped_) syscall(SYS_capset, &header_, saved_);
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  ::getrlimit(RLIMIT_FSIZE, &saved_);
  // Must come before the limit is lowered, as SIGXFSZ by default kills the process. The destructor
  // goes the other way round for the same reason.
  saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved_;
  // The hard limit stays as it was, so even an unprivileged process can raise the soft one back.
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &saved_);
  std::signal(SIGXFSZ, saved_handler_);
}

}  // namespace pixlette::test
