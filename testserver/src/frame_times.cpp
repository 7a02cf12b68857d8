/*
 * Appends one line per video frame to the file that open created, holding the index and
 * steady-clock nanoseconds; record does nothing until open succeeds. The mutex keeps the lines of
 * concurrent callers whole.
 */
#include "frame_times.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace ts {

FrameTimeLog::~FrameTimeLog()
{
    if (m_file != nullptr)
        std::fclose(m_file);
}

bool FrameTimeLog::open(const std::string& path, std::string& error)
{
    m_file = std::fopen(path.c_str(), "w");
    if (m_file == nullptr)
        error = "cannot write " + path + ": " + std::strerror(errno);
    return m_file != nullptr;
}

void FrameTimeLog::record(std::uint64_t frameIndex)
{
    if (m_file == nullptr)
        return;
    // The clock is read before the lock is taken, so waiting on another writer does not delay the
    // stamp.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    std::lock_guard guard(m_lock);
    std::fprintf(m_file, "%llu %lld\n", static_cast<unsigned long long>(frameIndex), static_cast<long long>(ns));
    std::fflush(m_file);
}

}  // namespace ts
