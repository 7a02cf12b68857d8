#pragma once
// The client's end of the server's media and data channels. The protocol library runs one
// thread per channel and calls the stream's callbacks on it:
//   TKyrnVideoStream  decoded frames to the VideoDisplay the script attached (script type
//                     VideoStream);
//   TKyrnAudioStream  decoded samples to the audio player while playback is on (AudioStream);
//   TKyrnDataStream   data messages split into updates and queued for the UI thread; when the
//                     queue is full the data thread waits (the server sees back-pressure).
// The connection creates the streams, keeps them and frees them once their channel's thread
// has stopped calling back. No exception leaves a callback.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <KyrnScriptCommon.h>
#include <KyrnVideoDisplay.h>

#include <kyrn_cli.h>

#include "binding/Kyrn_audio.h"
#include "streams/DataUpdates.h"

class TKyrnScriptInstance;

namespace velmora {

class TKyrnStream : public TKyrnObject {
 public:
  enum : int { VideoKind = 0, AudioKind = 1, DataKind = 2 };
  const int Kind;
  const std::string ID;  // the opener's name of the stream ("0" for the data stream)

 protected:
  TKyrnStream(int kind, std::string id) : Kind(kind), ID(std::move(id)) {}
};

class TKyrnVideoStream : public TKyrnStream {
 public:
  // Opens the video channel; throws "Impossible to connect to a video stream.". The frame
  // size is known when the constructor returns.
  TKyrnVideoStream(kyrn_cli* client, std::string id);

  // UI thread: sizes the display to the frame size and feeds it from now on; null detaches.
  void SetDisplay(TKyrnVideoDisplayInstance* display);
  // The attached display, null when none is attached or it has been destroyed since.
  TKyrnVideoDisplayInstance* Display() const;
  int VideoWidth() const { return m_width.load(); }
  int VideoHeight() const { return m_height.load(); }

  static void Register(TKyrnScriptInstance& instance);

  static void FormatReceived(kyrn_cli* client, uint16_t* width, uint16_t* height, uint8_t* outputFormat,
                             void* userData);
  static void FrameReceived(kyrn_cli* client, void* pixels, int size, void* userData);
  static void ScaledFrameReceived(kyrn_cli* client, void* pixels, int size, int width, int height,
                                  void* userData);

 private:
  // Video thread: a frame of width x height (the stream's size, or the one the display shows).
  void DeliverFrame(const void* pixels, int size, int width, int height);
  // Video thread, with m_lock held: asks the decoder for frames of the size the display shows
  // the picture at, when that changed (the stream's size without display).
  void AskShownSize();

  mutable std::mutex m_lock;  // guards the display reference against the video thread
  TKyrnVideoDisplayInstance* m_display = nullptr;
  const void* m_displayObject = nullptr;  // its address in the live-object registry
  std::shared_ptr<TKyrnVideoFrameSink> m_sink;
  kyrn_cli* const m_client;
  TKyrnVideoFrameSink::ShownSizeValue m_askedSize;  // video thread: what the decoder was asked for
  std::atomic<int> m_width{0};
  std::atomic<int> m_height{0};
};

class TKyrnAudioStream : public TKyrnStream {
 public:
  // Opens the audio channel; throws "Impossible to connect to a audio stream.". Playback is off.
  TKyrnAudioStream(kyrn_cli* client, std::string id);
  ~TKyrnAudioStream() override;  // stops a running player

  // Starts or stops the player; nothing when it is already in the wanted state. A player that
  // cannot be started leaves playback off. While the sound library's start is still under
  // way (AudioStart.h) playback is on and the player starts with the first samples after it.
  void SetPlayback(bool on);
  bool GetPlayback() const;

  static void Register(TKyrnScriptInstance& instance);

  static void FrameReceived(kyrn_cli* client, void* samples, int size, void* userData);

 private:
  // With the lock held: the player for playback that is on, once the sound library has
  // started; playback goes off when the player cannot be started.
  void StartWantedPlayer();

  mutable std::mutex m_lock;  // guards the player and the playback against the audio thread
  kyrn_audio_player* m_player = nullptr;
  bool m_playback = false;
};

class TKyrnDataStream : public TKyrnStream {
 public:
  // Opens the data channel; throws "Impossible to connect to a data stream.".
  TKyrnDataStream(kyrn_cli* client, std::string id);

  // UI thread: the oldest queued update (the caller's), or null.
  TKyrnDataChunkPtr PopChunk() { return m_queue.Pop(); }
  // The session has ended: a data thread waiting for room in the queue goes on at once, and
  // nothing more is queued. Any thread.
  void CloseQueue() { m_queue.Close(); }
  const TKyrnDataUpdateQueue& Queue() const { return m_queue; }

  static void DataReceived(kyrn_cli* client, kyrn_blob* message, void* userData);

 private:
  TKyrnDataUpdateQueue m_queue;  // exists before the channel opens
};

}  // namespace velmora
