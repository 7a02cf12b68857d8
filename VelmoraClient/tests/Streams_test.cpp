// The streams against the test server: video frames into a display, audio into the player,
// data messages split into updates, and the streams' life with their session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include <kyrn_toolkit/ControlView.h>

#include <KyrnVideoDisplay.h>

#include "ClientFixture.h"
#include "streams/AudioStart.h"
#include "streams/Streamsunit.h"

namespace velmora {

namespace {

class MediaStreams : public ServerTest {
 protected:
  std::vector<std::string> ServerArguments() const override {
    return {"--video", "raw", "--width", "64", "--height", "48", "--fps", "50", "--audio", "pcm",
            "--data-interval-ms", "0"};
  }
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Connect());
  }
  // Runs what the UI thread was asked to do so far (a frame's arrival, say): a call queued to the
  // application after it runs after it.
  static void RunQueuedCalls() {
    bool ran = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    SpinUntil([&] { return ran; });
  }
  // Hands the stream a second of silence as the audio thread would, in frames of 20 ms.
  static void DeliverSilence(TKyrnAudioStream* stream) {
    std::vector<int16_t> frame(960 * 2);
    for (int i = 0; i < 50; ++i) {
      TKyrnAudioStream::FrameReceived(nullptr, frame.data(), int(frame.size() * sizeof(int16_t)), stream);
    }
  }
};

class DataStream : public MediaStreams {
 protected:
  // Asks the server for one data message of `count` updates of `size` bytes.
  void PushBatch(uint16_t count, uint16_t size, uint8_t damage) {
    TKyrnBlobPtr command = m_connection->CreateCustomCommand("test");
    kyrn_api.kyrn_blob_write_uint8(command.get(), 0);
    kyrn_api.kyrn_blob_write_uint8(command.get(), 7);
    kyrn_api.kyrn_blob_write_uint16(command.get(), count);
    kyrn_api.kyrn_blob_write_uint16(command.get(), size);
    kyrn_api.kyrn_blob_write_uint8(command.get(), damage);
    m_connection->ExecuteCommand(command.get());
  }

  // Pops `count` updates (waiting for them) and checks them against the server's pattern:
  // update i has the code i and the payload bytes (i + j) mod 256.
  void ExpectUpdates(TKyrnDataStream* stream, int count, int size) {
    for (int i = 0; i < count; ++i) {
      TKyrnDataChunkPtr chunk;
      SpinUntil([&] { return (chunk = stream->PopChunk()) != nullptr; });
      ASSERT_TRUE(chunk) << "update " << i;
      EXPECT_EQ(chunk->Origin, "velmora");
      EXPECT_EQ(chunk->Code, uint8_t(i));
      std::vector<uint8_t> expected(size);
      for (int j = 0; j < size; ++j) expected[j] = uint8_t(i + j);
      EXPECT_EQ(BytesOf(chunk->Payload()), expected) << "update " << i;
    }
  }
};

}  // namespace

TEST_F(MediaStreams, VideoFramesReachTheAttachedDisplayAndStopWhenItIsDetached) {
  TKyrnVideoStream* stream = m_connection->ConnectVideoStream("main");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->VideoWidth(), 64);
  EXPECT_EQ(stream->VideoHeight(), 48);
  EXPECT_EQ(stream->ID, "main");
  EXPECT_EQ(m_connection->ConnectVideoStream("second"), stream);  // one video channel per session

  kyrn::ui::ControlView view;
  view.resize(128, 96);
  auto* display = new TKyrnVideoDisplay(view.root());
  stream->SetDisplay(display);
  EXPECT_EQ(stream->Display(), display);
  EXPECT_EQ(display->FrameWidth(), 64);  // sized before the first frame
  SpinUntil([&] { return !display->LastFrame().isNull(); });
  const QImage frame = display->LastFrame();
  ASSERT_FALSE(frame.isNull());
  EXPECT_EQ(frame.size(), QSize(64, 48));

  stream->SetDisplay(nullptr);
  EXPECT_EQ(stream->Display(), nullptr);
  stream->SetDisplay(display);
  delete display;  // a display destroyed while attached is no longer handed out
  EXPECT_EQ(stream->Display(), nullptr);
  // A frame arriving for the destroyed display is dropped, as the server's go on being.
  const std::vector<uint32_t> blue(64 * 48, 0xFF0000FFu);
  TKyrnVideoStream::FrameReceived(nullptr, const_cast<uint32_t*>(blue.data()), 64 * 48 * 4, stream);
  RunQueuedCalls();
  EXPECT_EQ(stream->Display(), nullptr);
}

TEST_F(MediaStreams, AFrameShorterThanTheAnnouncedSizeIsDropped) {
  TKyrnVideoStream* stream = m_connection->ConnectVideoStream("main");
  ASSERT_NE(stream, nullptr);
  kyrn::ui::ControlView view;
  auto* display = new TKyrnVideoDisplay(view.root());
  stream->SetDisplay(display);
  // Frames as the video thread hands them over, all red; the server's pictures are never red.
  const std::vector<uint32_t> red(64 * 48, 0xFFFF0000u);
  auto isRed = [&] { return display->LastFrame().pixel(0, 0) == 0xFFFF0000u; };
  TKyrnVideoStream::FrameReceived(nullptr, const_cast<uint32_t*>(red.data()), 64 * 48 * 4 - 1, stream);
  TKyrnVideoStream::FrameReceived(nullptr, const_cast<uint32_t*>(red.data()), -1, stream);
  TKyrnVideoStream::FrameReceived(nullptr, nullptr, 64 * 48 * 4, stream);
  // Handed over on this thread: a frame taken is in the display's sink now, and its arrival has
  // been told once the calls queued so far have run.
  RunQueuedCalls();
  EXPECT_FALSE(isRed());
  // The whole frame gets through (pushed again at every look, since the server's frames go on).
  SpinUntil([&] {
    TKyrnVideoStream::FrameReceived(nullptr, const_cast<uint32_t*>(red.data()), 64 * 48 * 4, stream);
    QCoreApplication::processEvents();
    return isRed();
  });
  EXPECT_TRUE(isRed());
  stream->SetDisplay(nullptr);
  delete display;
}

TEST_F(MediaStreams, AudioPlaybackStartsOnePlayerAndStopsIt) {
  if (!s_audio) GTEST_SKIP() << "libkyrn_audio.so is not built";
  TKyrnAudioStream* stream = m_connection->ConnectAudioStream("sound");
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(stream->GetPlayback());
  stream->SetPlayback(true);
  stream->SetPlayback(true);
  EXPECT_TRUE(stream->GetPlayback());
  DeliverSilence(stream);  // samples flow into the player
  stream->SetPlayback(false);
  stream->SetPlayback(false);
  EXPECT_FALSE(stream->GetPlayback());
  stream->SetPlayback(true);  // destroyed while playing: the player is stopped with the stream
}

// Playback asked for while the sound library's start is under way holds nobody up: it is on,
// and its player is started with the first samples after the start has ended. Here the start
// leaves the library stopped, so that the player is refused then and playback goes off.
TEST_F(MediaStreams, PlaybackAskedForDuringTheSoundStartBeginsAfterIt) {
  if (!s_audio) GTEST_SKIP() << "libkyrn_audio.so is not built";
  TKyrnAudioStream* stream = m_connection->ConnectAudioStream("sound");
  ASSERT_NE(stream, nullptr);
  kyrn_audio_api.kyrn_audio_terminate();
  std::promise<void> release;
  BeginAudioStart([released = release.get_future().share()] { released.wait(); });
  stream->SetPlayback(true);
  EXPECT_FALSE(AudioStartEnded());
  DeliverSilence(stream);  // samples arrive meanwhile
  EXPECT_TRUE(stream->GetPlayback());
  release.set_value();
  WaitForAudioStart();
  SpinUntil([&] { return !stream->GetPlayback(); });
  EXPECT_FALSE(stream->GetPlayback());
  kyrn_audio_api.kyrn_audio_initialize();
}

// A program may end through exit() without its window going (the display's connection lost,
// say): a sound start that has ended, and that nobody waited for, must not turn that end into
// an abort.
TEST(AudioStart, AProgramEndingThroughExitAfterAStartExitsNormally) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        BeginAudioStart([] {});
        while (!AudioStartEnded()) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The streams of a session whose end was not handled are the UI thread's to free: a connect,
// which may run on another thread, leaves them alone and refuses to stand on them; freed, they
// make room for the next session's own. While a session runs, nothing is freed.
TEST_F(MediaStreams, AConnectLeavesTheStreamsOfAnUnhandledEndToTheUIThread) {
  TKyrnVideoStream* video = m_connection->ConnectVideoStream("main");
  ASSERT_NE(video, nullptr);
  m_connection->FreeEndedSessionStreams();
  EXPECT_TRUE(TKyrnLiveObjects::IsLive(static_cast<TKyrnObject*>(video)));
  m_connection->Disconnect();
  SpinUntil([&] { return m_connection->GetState() == TConnection::Lost; });
  ASSERT_EQ(m_connection->GetState(), TConnection::Lost);
  EXPECT_EQ(ErrorOf([&] { m_connection->ConnectTo(Address()); }), "Impossible to connect to the server.");
  EXPECT_TRUE(TKyrnLiveObjects::IsLive(static_cast<TKyrnObject*>(video)));
  m_connection->FreeEndedSessionStreams();
  EXPECT_FALSE(TKyrnLiveObjects::IsLive(static_cast<TKyrnObject*>(video)));
  ASSERT_NO_FATAL_FAILURE(Connect());
  TKyrnVideoStream* next = m_connection->ConnectVideoStream("main");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->VideoWidth(), 64);
}

TEST_F(MediaStreams, TheSessionsStreamsAreFreedWhenItEnds) {
  TKyrnVideoStream* video = m_connection->ConnectVideoStream("main");
  TKyrnDataStream* data = m_connection->ConnectDataStream();
  ASSERT_NE(video, nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(m_connection->ConnectDataStream(), data);
  m_connection->Disconnect();
  SpinUntil([&] { return m_connection->GetState() == TConnection::Lost; });
  ASSERT_EQ(m_connection->GetState(), TConnection::Lost);
  m_connection->NotifyDisconnected();
  EXPECT_FALSE(TKyrnLiveObjects::IsLive(static_cast<TKyrnObject*>(video)));
  EXPECT_FALSE(TKyrnLiveObjects::IsLive(static_cast<TKyrnObject*>(data)));

  ASSERT_NO_FATAL_FAILURE(Connect());  // the next session opens streams of its own
  TKyrnVideoStream* next = m_connection->ConnectVideoStream("main");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->VideoWidth(), 64);
}

TEST_F(ServerTest, AChannelTheServerDoesNotProvideGivesNoStream) {
  ASSERT_NO_FATAL_FAILURE(Connect());  // the server runs without video and audio
  EXPECT_EQ(m_connection->ConnectVideoStream("main"), nullptr);
  EXPECT_EQ(m_connection->ConnectAudioStream("sound"), nullptr);
}

TEST_F(DataStream, MessagesOfManyUpdatesAreSplitInOrder) {
  TKyrnDataStream* stream = m_connection->ConnectDataStream();
  ASSERT_NE(stream, nullptr);
  PushBatch(100, 64, 0);
  ExpectUpdates(stream, 100, 64);
  PushBatch(3, 0, 0);  // empty payloads: each next update starts right behind the size
  ExpectUpdates(stream, 3, 0);
  EXPECT_EQ(stream->PopChunk(), nullptr);
}

TEST_F(DataStream, ADamagedUpdateIsDroppedWithTheRestOfItsMessageAndTheChannelGoesOn) {
  TKyrnDataStream* stream = m_connection->ConnectDataStream();
  ASSERT_NE(stream, nullptr);
  for (uint8_t damage : {1, 2}) {
    SCOPED_TRACE(int(damage));
    PushBatch(5, 16, damage);
    ExpectUpdates(stream, 4, 16);
    PushBatch(2, 16, 0);  // the next message is split as usual
    ExpectUpdates(stream, 2, 16);
    EXPECT_EQ(stream->PopChunk(), nullptr);
  }
  EXPECT_TRUE(m_connection->IsConnected());
}

}  // namespace velmora

namespace velmora {

namespace {

class DataFlood : public ServerTest {
 protected:
  std::vector<std::string> ServerArguments() const override {
    return {"--video", "none", "--audio", "none", "--data-interval-ms", "0", "--data-flood", "200000"};
  }
};

}  // namespace

// Nothing is dispatched (as while a session is prepared): the queue fills up to its bound and
// the data thread then waits, so the server meets back-pressure instead of the client's memory
// growing. The end of the session ends the wait at once.
TEST_F(DataFlood, AFloodFillsTheQueueToItsBoundAndTheSessionStillEnds) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  TKyrnDataStream* stream = m_connection->ConnectDataStream();
  ASSERT_NE(stream, nullptr);
  const TKyrnDataUpdateQueue& queue = stream->Queue();
  // Full: the data thread holds a batch that does not fit and waits for room.
  const auto held = [&] {
    return queue.IsWaitingForRoom() && queue.Count() + TKyrnDataUpdateQueue::kBatchUpdates > queue.MaxUpdates();
  };
  SpinUntil(held);
  ASSERT_TRUE(held()) << queue.Count();
  EXPECT_LE(queue.Count(), queue.MaxUpdates());
  EXPECT_LE(queue.Bytes(), queue.MaxBytes());
  // The updates still flow once the consumer makes room, up to the bound again.
  for (int i = 0; i < 1000; ++i) ASSERT_NE(stream->PopChunk(), nullptr);
  SpinUntil(held);
  EXPECT_TRUE(held()) << queue.Count();
  EXPECT_LE(queue.Count(), queue.MaxUpdates());
  m_connection->Disconnect();
  SpinUntil([&] { return m_connection->GetState() == TConnection::Lost; });
  EXPECT_EQ(m_connection->GetState(), TConnection::Lost);
  EXPECT_LE(queue.Count(), queue.MaxUpdates());
}

}  // namespace velmora
