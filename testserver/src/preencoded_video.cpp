#include "preencoded_video.h"

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace ts {

namespace {

// Bound of the bytes held for the whole process.
constexpr std::size_t kMaxPreencodedBytes = std::size_t(1) << 30;

using FrameList = std::vector<Bytes>;

// Encodes the frames; null when the encoder fails or the frames outgrow the bound.
std::shared_ptr<const FrameList> encodeAll(MediaSource& encoder, int frameCount)
{
    auto frames = std::make_shared<FrameList>();
    frames->reserve(static_cast<std::size_t>(frameCount));
    std::size_t total = 0;
    for (int i = 0; i < frameCount; ++i) {
        Bytes frame;
        if (!encoder.next(frame))
            return nullptr;
        total += frame.size();
        if (total > kMaxPreencodedBytes) {
            std::fprintf(stderr, "[testserver] pre-encoded video exceeds %zu bytes\n", kMaxPreencodedBytes);
            return nullptr;
        }
        frames->push_back(std::move(frame));   // an empty one stays: the encoder held a frame back
    }
    return frames;
}

// The frames of the process, encoded by the channel that asks first.
std::shared_ptr<const FrameList> sharedFrames(MediaSource& encoder, int frameCount)
{
    static std::mutex mutex;
    static std::shared_ptr<const FrameList> frames;
    std::lock_guard lock(mutex);
    if (!frames)
        frames = encodeAll(encoder, frameCount);
    return frames;
}

class PreencodedVideoSource final : public MediaSource {
public:
    PreencodedVideoSource(std::unique_ptr<MediaSource> encoder, int frameCount, bool paced)
        : m_encoder(std::move(encoder)), m_frameCount(frameCount), m_paced(paced) {}

    std::uint8_t format() const override { return m_encoder->format(); }
    std::uint32_t maxFrameSize() const override { return m_encoder->maxFrameSize(); }
    Bytes extraData() const override { return m_encoder->extraData(); }
    std::int64_t frameIntervalUs() const override { return m_paced ? m_encoder->frameIntervalUs() : 0; }

    // The encoding happens on the first frame, after the channel's answer has gone out.
    bool next(Bytes& out) override
    {
        if (!m_frames) {
            m_frames = sharedFrames(*m_encoder, m_frameCount);
            if (!m_frames)
                return false;
        }
        if (m_next >= m_frames->size()) {
            out.clear();
            return true;
        }
        out = (*m_frames)[m_next++];
        return true;
    }

private:
    std::unique_ptr<MediaSource> m_encoder;
    int m_frameCount;
    bool m_paced;
    std::shared_ptr<const FrameList> m_frames;
    std::size_t m_next = 0;
};

}  // namespace

std::unique_ptr<MediaSource> makePreencodedVideoSource(std::unique_ptr<MediaSource> encoder, int frameCount,
                                                       bool paced)
{
    return std::make_unique<PreencodedVideoSource>(std::move(encoder), frameCount, paced);
}

}  // namespace ts
