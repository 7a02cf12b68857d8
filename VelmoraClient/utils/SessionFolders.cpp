#include "utils/SessionFolders.h"

#include <QDir>
#include <QFileInfo>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// The folders this client holds, by path, with the descriptor that carries the lock.
std::mutex g_heldLock;
std::map<QString, int> g_held;

int OpenFolder(const QString& path) {
  return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A lock on the open folder `fd`, without waiting; true when taken.
bool TryLock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// `fd` is still the folder found at `path` (not one removed meanwhile).
bool IsStillAt(int fd, const QString& path) {
  struct stat opened{}, named{};
  if (::fstat(fd, &opened) != 0) return false;
  if (::lstat(QFile::encodeName(path).constData(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

bool CreateHeldFolder(const QString& path) {
  if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) return false;
  const int fd = OpenFolder(path);
  if (fd < 0) return false;
  // Another client's sweep may have taken it between the two calls: then it is its to remove.
  if (!TryLock(fd) || !IsStillAt(fd, path)) {
    ::close(fd);
    return false;
  }
  const std::lock_guard guard(g_heldLock);
  g_held[path] = fd;
  return true;
}

void ReleaseHeldFolder(const QString& path) {
  const std::lock_guard guard(g_heldLock);
  const auto held = g_held.find(path);
  if (held == g_held.end()) return;
  ::close(held->second);
  g_held.erase(held);
}

int RemoveStaleSessionFolders(const QString& parent) {
  int removed = 0;
  const QFileInfoList entries = QDir(parent).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink()) continue;
    const QString path = entry.absoluteFilePath();
    const int fd = OpenFolder(path);
    if (fd < 0) continue;
    // Held while it is removed, so that no client starts to use it meanwhile.
    if (TryLock(fd) && IsStillAt(fd, path) && QDir(path).removeRecursively()) ++removed;
    ::close(fd);
  }
  return removed;
}

}  // namespace velmora
