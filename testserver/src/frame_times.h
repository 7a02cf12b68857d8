#pragma once
// The send times of video frames, for latency measurements on the client's side: one line per
// frame, "<frame index> <nanoseconds>", the time read from CLOCK_MONOTONIC (std::chrono's
// steady clock on Linux, which every process of the machine shares) just before the frame is
// written to its channel. Lines are flushed as they are written.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace ts {

class FrameTimeLog {
public:
    FrameTimeLog() = default;
    ~FrameTimeLog();
    FrameTimeLog(const FrameTimeLog&) = delete;
    FrameTimeLog& operator=(const FrameTimeLog&) = delete;

    // Creates (or empties) the file; false with error when it cannot.
    bool open(const std::string& path, std::string& error);
    // Writes the line of one frame with the time now; nothing when no file is open.
    void record(std::uint64_t frameIndex);

private:
    std::mutex m_lock;
    std::FILE* m_file = nullptr;
};

}  // namespace ts
