#include "thumbnail_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

namespace kyrn_playlist_detail {

namespace {

// Longest image path, in bytes, that removing an item deletes. A longer path is left alone
// rather than cut, since a cut path names a different file.
constexpr std::size_t kMaxImagePathBytes = 1023;

std::mutex g_lock;
std::map<const void*, std::string> g_folders;  // guarded by g_lock

std::optional<std::string> list_thumbnail_folder(const void* list) {
  std::lock_guard guard(g_lock);
  const auto found = g_folders.find(list);
  if (found == g_folders.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> resolved(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

bool is_within(const std::string& folder, const std::string& root) {
  if (folder == root) return true;
  const std::string prefix = root.back() == '/' ? root : root + '/';
  return folder.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void set_thumbnail_folder(const void* list, const char* folder) {
  std::lock_guard guard(g_lock);
  if (folder == nullptr || folder[0] == '\0') {
    g_folders.erase(list);
  } else {
    g_folders[list] = folder;
  }
}

void forget_thumbnail_folder(const void* list) {
  std::lock_guard guard(g_lock);
  g_folders.erase(list);
}

void delete_thumbnail(const void* list, const std::string& path) {
  const std::optional<std::string> root = list_thumbnail_folder(list);
  if (!root || path.empty() || path.size() > kMaxImagePathBytes || path.front() != '/') return;
  const std::size_t slash = path.rfind('/');
  const std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return;
  const std::optional<std::string> resolved_root = resolved(*root);
  const std::optional<std::string> folder = resolved(slash == 0 ? "/" : path.substr(0, slash));
  if (!resolved_root || !folder || !is_within(*folder, *resolved_root)) return;
  // The checks and the unlink go through the folder's descriptor and the name alone, without
  // following a link.
  const int folder_fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (folder_fd < 0) return;
  struct stat status {};
  if (::fstatat(folder_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(status.st_mode)) {
    ::unlinkat(folder_fd, name.c_str(), 0);
  }
  ::close(folder_fd);
}

}  // namespace kyrn_playlist_detail
