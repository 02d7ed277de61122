/*
 * Builds comparable keys by splitting off a path's last name and identifying its folder through
 * stat; following a chain of links repeats this at every hop, sharing the cached folder
 * identities.
 */
#include "batch/entry_keys.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pixlette {
namespace {

// Links followed before a path counts as a loop, as the kernel's own limit.
constexpr int kMaxLinks = 40;

}  // namespace

std::string EntryKeys::Of(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return "path:" + path;
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  // The empty value goes in before stat, so a folder that failed is remembered too.
  auto [known, fresh] = folders_.try_emplace(folder);
  if (fresh) {
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      known->second = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/";
    }
  }
  return known->second.empty() ? "path:" + path : "entry:" + known->second + name;
}

std::optional<std::vector<std::string>> EntryKeys::Along(const std::string& path) {
  std::vector<std::string> keys;
  std::string at = path;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    keys.push_back(Of(at));
    struct stat st;
    // A path that does not exist ends the chain normally, with its key already kept.
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return keys;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(at.c_str(), target, sizeof target);
    // readlink cuts a long target silently, so a full buffer may hold only part of it.
    if (length <= 0 || static_cast<size_t>(length) == sizeof target) return std::nullopt;
    const std::string text(target, static_cast<size_t>(length));
    const size_t slash = at.rfind('/');
    // A relative target starts from the link's own folder: x/a pointing to ../b gives x/../b.
    at = text[0] == '/' || slash == std::string::npos ? text : at.substr(0, slash + 1) + text;
  }
  return std::nullopt;
}

}  // namespace pixlette
