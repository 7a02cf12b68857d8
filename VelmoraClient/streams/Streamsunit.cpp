/*
 * Wraps the client library's video, audio and data channels as stream objects. Each constructor
 * hands the library static callbacks with the stream as userData, and throws TClientError when the
 * channel cannot be opened. Callbacks run inside GuardCallback. Frames and samples are passed on
 * under the stream's m_lock, to the display's frame sink or the audio player, while data messages
 * are split into the stream's update queue. Register exposes the video and audio methods to
 * scripts through the tables below.
 */
#include "Streamsunit.h"

#include <KyrnHeldLocks.h>
#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "binding/Kyrn_cli.h"
#include "streams/AudioStart.h"
#include "utils/CallbackGuard.h"
#include "utils/ClientError.h"
#include "utils/StartupMarks.h"

namespace velmora {

namespace {

// The decoder's output format 2: 32-bit ARGB pixels, rows from the top.
constexpr uint8_t kArgbOutput = 2;

}  // namespace

// ---- video --------------------------------------------------------------------------------

TKyrnVideoStream::TKyrnVideoStream(kyrn_cli* client, std::string id)
    : TKyrnStream(VideoKind, std::move(id)), m_client(client) {
  // A library that scales its pictures to the shown size hands them over with their size.
  const bool scales =
      kyrn_cli_api.kyrn_cli_receive_video_sized != nullptr && kyrn_cli_api.kyrn_cli_set_video_output_size != nullptr;
  // The sized path is taken only when both sized receiving and output-size requests exist, since
  // AskShownSize needs the latter.
  const int opened = scales
                         ? kyrn_cli_api.kyrn_cli_receive_video_sized(client, &ScaledFrameReceived, &FormatReceived, this)
                         : kyrn_cli_api.kyrn_cli_receive_video(client, &FrameReceived, &FormatReceived, this);
  if (opened != 0) {
    throw TClientError("Impossible to connect to a video stream.");
  }
  StartupMarks::Mark(TStartupStep::VideoChannelOpened);
}

void TKyrnVideoStream::SetDisplay(TKyrnVideoDisplayInstance* display) {
  // The display's size and sink are fetched before m_lock is taken. A null display clears the
  // sink, and after that frames are dropped.
  std::shared_ptr<TKyrnVideoFrameSink> sink;
  if (display != nullptr) {
    display->SetFrameSize(VideoWidth(), VideoHeight());
    sink = display->FrameSink();
  }
  TKyrnLockGuard guard(m_lock);
  m_display = display;
  // The display is also kept as a TKyrnObject pointer so that Display can ask TKyrnLiveObjects
  // whether it still lives, and return null once it is gone.
  m_displayObject = display != nullptr ? static_cast<const TKyrnObject*>(display) : nullptr;
  m_sink = std::move(sink);
}

TKyrnVideoDisplayInstance* TKyrnVideoStream::Display() const {
  TKyrnLockGuard guard(m_lock);
  if (m_displayObject == nullptr || !TKyrnLiveObjects::IsLive(m_displayObject)) return nullptr;
  return m_display;
}

void TKyrnVideoStream::FormatReceived(kyrn_cli*, uint16_t* width, uint16_t* height, uint8_t* outputFormat,
                                      void* userData) {
  // Records the stream's size and asks for ARGB output, which fixes the 4 bytes per pixel that
  // DeliverFrame counts.
  GuardCallback("video format", [&] {
    auto* stream = static_cast<TKyrnVideoStream*>(userData);
    stream->m_width = *width;
    stream->m_height = *height;
    *outputFormat = kArgbOutput;
    if (TKyrnVideoDisplayInstance* display = stream->Display()) display->SetFrameSize(*width, *height);
  });
}

void TKyrnVideoStream::FrameReceived(kyrn_cli*, void* pixels, int size, void* userData) {
  GuardCallback("video frame", [&] {
    auto* stream = static_cast<TKyrnVideoStream*>(userData);
    // The unsized path carries no size of its own and takes the last one FormatReceived recorded.
    stream->DeliverFrame(pixels, size, stream->VideoWidth(), stream->VideoHeight());
  });
}

void TKyrnVideoStream::ScaledFrameReceived(kyrn_cli*, void* pixels, int size, int width, int height,
                                           void* userData) {
  GuardCallback("video frame",
                [&] { static_cast<TKyrnVideoStream*>(userData)->DeliverFrame(pixels, size, width, height); });
}

void TKyrnVideoStream::DeliverFrame(const void* pixels, int size, int width, int height) {
  // A frame shorter than its size would make the copy read past the buffer.
  const uint64_t whole = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) * 4;
  if (pixels == nullptr || size < 0 || whole == 0 || uint64_t(size) < whole) return;
  TKyrnLockGuard guard(m_lock);
  if (m_sink) {
    // A frame at the format's size is passed on as it is; a frame scaled by the library carries
    // its own size.
    if (width == VideoWidth() && height == VideoHeight()) {
      m_sink->UpdateFrame(pixels, size_t(size));
    } else {
      m_sink->UpdateScaledFrame(pixels, size_t(size), width, height);
    }
    StartupMarks::Mark(TStartupStep::FirstFrameDecoded);
  }
  // The size is asked after every accepted frame, still under m_lock, so a new shown size reaches
  // the library with the next frame.
  AskShownSize();
}

void TKyrnVideoStream::AskShownSize() {
  const auto ask = kyrn_cli_api.kyrn_cli_set_video_output_size;
  if (ask == nullptr) return;
  const TKyrnVideoFrameSink::ShownSizeValue shown = m_sink ? m_sink->ShownSize() : TKyrnVideoFrameSink::ShownSizeValue{};
  // Only a changed size is asked for. m_askedSize moves only on success, so a refused request is
  // tried again on the next frame.
  if (shown.Width == m_askedSize.Width && shown.Height == m_askedSize.Height) return;
  if (ask(m_client, shown.Width, shown.Height) == 0) m_askedSize = shown;
}

namespace {

// Script glue: each function takes the stream as its last parameter, the form the KyrnObjLast
// wrappers below are built from.
TKyrnVideoDisplayInstance* ScriptGetDisplay(TKyrnVideoStream* stream) { return stream->Display(); }
void ScriptSetDisplay(TKyrnVideoDisplayInstance* display, TKyrnVideoStream* stream) { stream->SetDisplay(display); }
int ScriptGetVideoWidth(TKyrnVideoStream* stream) { return stream->VideoWidth(); }
int ScriptGetVideoHeight(TKyrnVideoStream* stream) { return stream->VideoHeight(); }

bool ScriptGetPlayback(TKyrnAudioStream* stream) { return stream->GetPlayback(); }
void ScriptSetPlayback(bool on, TKyrnAudioStream* stream) { stream->SetPlayback(on); }

struct TStreamMethod {
  const char* type;
  const char* declaration;
  TKyrnScriptNative native;
};

const TStreamMethod kVideoMethods[] = {
    {"VideoStream", "VideoDisplay@ get_Display()", KyrnObjLast<&ScriptGetDisplay>()},
    {"VideoStream", "void SetDisplay(VideoDisplay@)", KyrnObjLast<&ScriptSetDisplay>()},
    {"VideoStream", "int get_VideoWidth()", KyrnObjLast<&ScriptGetVideoWidth>()},
    {"VideoStream", "int get_VideoHeight()", KyrnObjLast<&ScriptGetVideoHeight>()},
};

const TStreamMethod kAudioMethods[] = {
    {"AudioStream", "bool get_Playback()", KyrnObjLast<&ScriptGetPlayback>()},
    {"AudioStream", "void set_Playback(bool)", KyrnObjLast<&ScriptSetPlayback>()},
};

template <size_t N>
void RegisterStreamType(TKyrnScriptInstance& instance, const char* type, const TStreamMethod (&methods)[N]) {
  // The type is registered before its methods, which name it.
  instance.RegisterObjectType(type);
  for (const TStreamMethod& method : methods) instance.RegisterMethod(method.type, method.declaration, method.native);
}

}  // namespace

void TKyrnVideoStream::Register(TKyrnScriptInstance& instance) {
  RegisterStreamType(instance, "VideoStream", kVideoMethods);
}

// ---- audio --------------------------------------------------------------------------------

TKyrnAudioStream::TKyrnAudioStream(kyrn_cli* client, std::string id) : TKyrnStream(AudioKind, std::move(id)) {
  // No format callback is given here, unlike for video.
  if (kyrn_cli_api.kyrn_cli_receive_audio(client, &FrameReceived, nullptr, this) != 0) {
    throw TClientError("Impossible to connect to a audio stream.");
  }
}

// Stops and drops any player before the stream goes.
TKyrnAudioStream::~TKyrnAudioStream() { SetPlayback(false); }

void TKyrnAudioStream::SetPlayback(bool on) {
  TKyrnLockGuard guard(m_lock);
  // Setting the current value again does nothing, so no second player is started.
  if (on == m_playback) return;
  m_playback = on;
  if (on) {
    StartWantedPlayer();
  } else if (m_player != nullptr) {
    // m_player is cleared before the stop, so FrameReceived, which takes the same lock, never
    // feeds a stopped player.
    kyrn_audio_player* player = m_player;
    m_player = nullptr;
    kyrn_audio_api.kyrn_audio_play_stop(player);
  }
}

void TKyrnAudioStream::StartWantedPlayer() {
  // Called with m_lock held. While the background audio start runs, nothing is started and
  // m_playback stays on, so the next sample frame tries again.
  if (!m_playback || m_player != nullptr || !AudioStartEnded()) return;
  kyrn_audio_player* player = nullptr;
  if (kyrn_audio_api.kyrn_audio_play_start(&player) == 0) {
    m_player = player;
  } else {
    // A failed start turns playback off, so later frames stop retrying and GetPlayback reports
    // false.
    m_playback = false;
  }
}

bool TKyrnAudioStream::GetPlayback() const {
  TKyrnLockGuard guard(m_lock);
  return m_playback;
}

void TKyrnAudioStream::FrameReceived(kyrn_cli*, void* samples, int size, void* userData) {
  GuardCallback("audio samples", [&] {
    auto* stream = static_cast<TKyrnAudioStream*>(userData);
    if (samples == nullptr || size <= 0) return;
    TKyrnLockGuard guard(stream->m_lock);
    // Samples that arrive before a player exists are dropped.
    stream->StartWantedPlayer();
    if (stream->m_player != nullptr) kyrn_audio_api.kyrn_audio_play_add_data(stream->m_player, samples, size);
  });
}

void TKyrnAudioStream::Register(TKyrnScriptInstance& instance) {
  RegisterStreamType(instance, "AudioStream", kAudioMethods);
}

// ---- data ---------------------------------------------------------------------------------

TKyrnDataStream::TKyrnDataStream(kyrn_cli* client, std::string id) : TKyrnStream(DataKind, std::move(id)) {
  if (kyrn_cli_api.kyrn_cli_receive_data(client, &DataReceived, this) != 0) {
    throw TClientError("Impossible to connect to a data stream.");
  }
}

// Split waits for room in the queue, so a full queue holds the library's thread here until the
// consumer pops or the queue is closed.
void TKyrnDataStream::DataReceived(kyrn_cli*, kyrn_blob* message, void* userData) {
  // What follows a damaged update is dropped; the updates before it stay queued.
  GuardCallback("data message", [&] { static_cast<TKyrnDataStream*>(userData)->m_queue.Split(message); });
}

}  // namespace velmora
