#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "xml_document.h"

namespace kyrn_playlist_detail {

namespace {

// Indentation of the save in progress on this thread: a line break and one TAB per level.
// Mini-XML's whitespace callback takes no user pointer, so it lives here; thread-local, and
// started afresh by each save, so saves on different threads do not disturb each other.
thread_local std::string t_indentation;

constexpr std::size_t kMaxIndentation = 256;  // the line break and at most 255 TABs

const char* playlist_whitespace_cb(mxml_node_t* node, int where) {
  switch (where) {
    case MXML_WS_AFTER_OPEN:
      if (t_indentation.size() < kMaxIndentation) t_indentation += '\t';
      return t_indentation.c_str();
    case MXML_WS_BEFORE_CLOSE:
      if (t_indentation.size() > 1) t_indentation.pop_back();
      return t_indentation.c_str();
    case MXML_WS_AFTER_CLOSE:
      return mxmlGetNextSibling(node) ? t_indentation.c_str() : nullptr;
    default:
      return nullptr;
  }
}

// Writes the document to an open temporary file and flushes it to the disk; closes the file.
bool write_and_sync(mxml_node_t* document, FILE* file) {
  t_indentation.assign(1, '\n');
  bool written = mxmlSaveFile(document, file, playlist_whitespace_cb) == 0;
  written = std::fflush(file) == 0 && written;
  written = ::fsync(fileno(file)) == 0 && written;
  return std::fclose(file) == 0 && written;
}

// The folder part of path ("." for a bare name), for the temporary file and the folder sync.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a save replaces: path itself, or the file a link at path leads to. Empty when path
// names something other than a regular file (a folder, a device), which a save never replaces.
std::string save_target(const char* path, mode_t* mode) {
  *mode = 0644;
  struct stat existing {};
  if (::lstat(path, &existing) != 0) return path;  // a new file
  std::string target = path;
  if (S_ISLNK(existing.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) == nullptr || ::stat(resolved, &existing) != 0) return {};
    target = resolved;
  }
  if (!S_ISREG(existing.st_mode)) return {};
  *mode = existing.st_mode & 07777;
  return target;
}

}  // namespace

bool save_document(mxml_node_t* document, const char* path) {
  if (!path || path[0] == '\0') return false;
  mode_t mode = 0;
  const std::string target = save_target(path, &mode);
  if (target.empty()) return false;
  // The new list goes to a temporary file beside the target and replaces it only once it is
  // whole on the disk: a full disk or a crash leaves the old list readable.
  std::string temporary = target + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  ::fchmod(fd, mode);
  FILE* file = ::fdopen(fd, "w");
  if (!file) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return false;
  }
  if (!write_and_sync(document, file) || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int folder = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

}  // namespace kyrn_playlist_detail
