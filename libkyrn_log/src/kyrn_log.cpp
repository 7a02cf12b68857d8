// The process-wide leveled logger: one file per level, opened and closed for every line.

#include "kyrn_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

#include "kyrn_file.h"

namespace {

constexpr size_t k_pathCapacity = 1024;  // a base or a file name holds at most 1023 bytes
constexpr size_t k_lineCapacity = 1024;  // a line holds at most 1023 characters
constexpr off_t k_rolloverSize = 100000000;
constexpr char k_separator = '/';

enum BaseIndex : int { k_errors = 0, k_access = 1, k_debug = 2, k_baseCount = 3 };

struct LevelFile {
  unsigned level;
  BaseIndex base;
  const char *suffix;
};

// The level table: levels without an entry (3, 5 and above) write nothing.
constexpr std::array<LevelFile, k_baseCount> k_levelFiles{{
    {KYRN_LOG_ERROR, k_errors, "errors"},
    {KYRN_LOG_ACCESS, k_access, "access"},
    {KYRN_LOG_DEBUG, k_debug, "debug"},
}};

// Read without a lock on every call, so that a dropped message costs one load and one test.
std::atomic<unsigned> s_levelMask{0};

struct LoggerState {
  std::recursive_mutex lock;
  // Each base is the folder, "/", the stamp and the level's word; empty when it did not fit.
  std::array<std::array<char, k_pathCapacity>, k_baseCount> bases{};
  std::optional<double> timeOrigin;  // wall-clock seconds of the first logged line
};

LoggerState &loggerState() {
  static LoggerState s_state;  // built once, thread-safe, on first use
  return s_state;
}

const LevelFile *levelFileOf(unsigned level) {
  for (const LevelFile &entry : k_levelFiles) {
    if (entry.level == level) return &entry;
  }
  return nullptr;
}

void removeTrailingSeparators(char *folder) {
  size_t length = std::strlen(folder);
  while (length > 0 && folder[length - 1] == k_separator) folder[--length] = '\0';
}

// The base grows by one "_" once its file passes the rollover size; a base that cannot
// grow any further keeps its file.
void rollOverWhenFull(char *base, const char *fileName) {
  struct stat info{};
  if (::stat(fileName, &info) != 0 || info.st_size <= k_rolloverSize) return;
  const size_t length = std::strlen(base);
  if (length + 1 + std::strlen(".log") < k_pathCapacity - 1) {
    base[length] = '_';
    base[length + 1] = '\0';
  }
}

bool fileNameOf(const char *base, char (&fileName)[k_pathCapacity]) {
  const int written = std::snprintf(fileName, sizeof fileName, "%s.log", base);
  return written > 0 && static_cast<size_t>(written) < sizeof fileName;
}

// Appends the line and its newline with one write, so that even other processes appending
// to the same file never split it.
void appendLine(const char *fileName, const char *line, size_t length) {
  const int fd = ::open(fileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, line, length);
  (void)ignored;
  ::close(fd);
}

// "[<seconds>] <message> (<thread id>)" followed by a newline, cut to the line capacity.
size_t formatLine(char (&line)[k_lineCapacity + 1], double seconds, const char *format,
                  va_list arguments) {
  constexpr size_t limit = k_lineCapacity - 1;
  size_t length = 0;
  auto advance = [&](int written) {
    if (written > 0) length = std::min(limit, length + static_cast<size_t>(written));
  };
  advance(std::snprintf(line, limit + 1, "[%.3f] ", seconds));
  if (length < limit) advance(std::vsnprintf(line + length, limit + 1 - length, format, arguments));
  if (length < limit) {
    advance(std::snprintf(line + length, limit + 1 - length, " (%u)",
                          static_cast<unsigned>(::gettid())));
  }
  line[length++] = '\n';
  line[length] = '\0';
  return length;
}

}  // namespace

KYRN_API void kyrn_log_configure(char *folder, int mask) {
  if (folder != nullptr) removeTrailingSeparators(folder);

  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  struct tm local{};
  if (::localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);

  LoggerState &state = loggerState();
  std::lock_guard guard(state.lock);
  // No folder (null, empty, or separators only) would put the files at the filesystem root:
  // refused, and logging is off until a usable folder is configured.
  if (folder == nullptr || folder[0] == '\0') {
    s_levelMask.store(0, std::memory_order_release);
    for (auto &base : state.bases) base[0] = '\0';
    return;
  }
  for (const LevelFile &entry : k_levelFiles) {
    auto &base = state.bases[entry.base];
    const int written = std::snprintf(base.data(), base.size(), "%s%c%s.%s",
                                      folder, k_separator, stamp,
                                      entry.suffix);
    // A base cut short would name another file: that level then writes nothing.
    if (written < 0 || static_cast<size_t>(written) >= base.size()) base[0] = '\0';
  }
  s_levelMask.store(static_cast<unsigned>(mask) & 0xFFu, std::memory_order_release);
}

KYRN_API void kyrn_log_message(unsigned int level, const char *format, ...) {
  if ((level & s_levelMask.load(std::memory_order_acquire)) == 0) return;

  LoggerState &state = loggerState();
  std::lock_guard guard(state.lock);
  if (!state.timeOrigin) state.timeOrigin = kyrn_timer_current();
  if (format == nullptr) return;

  char line[k_lineCapacity + 1];
  va_list arguments;
  va_start(arguments, format);
  const size_t length = formatLine(line, kyrn_timer_current() - *state.timeOrigin, format, arguments);
  va_end(arguments);

  const LevelFile *entry = levelFileOf(level);
  if (entry == nullptr) return;
  char *base = state.bases[entry->base].data();
  if (base[0] == '\0') return;

  char fileName[k_pathCapacity];
  if (!fileNameOf(base, fileName)) return;
  rollOverWhenFull(base, fileName);
  if (!fileNameOf(base, fileName)) return;
  appendLine(fileName, line, length);
}
