#pragma once
// The frame store between the video thread and a video display.
//
// The client's video stream keeps a shared handle to the sink of the display it feeds and
// pushes every decoded frame into it; the display paints from it on the UI thread. The
// display detaches the sink when it is destroyed, so a frame that arrives afterwards is
// dropped and never reaches freed memory, however long the stream keeps its handle.
//
// Three buffers of the frame size, handed around under the lock: the video thread takes the
// spare buffer out, copies the frame into it (one memcpy, nothing allocated) and puts it back
// as the ready frame; the UI thread swaps the ready frame with the one it paints. The lock is
// held for these hand-overs only, never for a copy, so a burst of frames cannot keep painting
// waiting, and painting never makes the video thread wait for more than a hand-over. A frame
// copied while the size changed or the display went away is dropped at the hand-back.
//
// Frames come at the stream's size (the frame size), or scaled by the decoder to the size the
// display shows the picture at (its device pixels, which the display tells the sink as it
// paints): each buffer keeps the size of the frame in it, and grows on the video thread when a
// larger scaled frame comes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "KyrnScriptExport.h"

// The display's side of the sink: told on the UI thread that a newer frame waits.
class KYRN_SCRIPT_EXPORT TKyrnVideoFrameTarget {
 public:
  virtual void FrameArrived() = 0;

 protected:
  ~TKyrnVideoFrameTarget() = default;
};

// A read-only view of one frame: Height rows of Width 32-bit ARGB pixels, no padding.
struct TKyrnVideoFrameView {
  const uint32_t* Pixels = nullptr;
  int Width = 0;
  int Height = 0;
  bool IsEmpty() const { return Pixels == nullptr; }
};

class KYRN_SCRIPT_EXPORT TKyrnVideoFrameSink : public std::enable_shared_from_this<TKyrnVideoFrameSink> {
 public:
  // Frame sides the server may announce.
  static constexpr int kMinSide = 1;
  static constexpr int kMaxSide = 8192;
  // UpdateFrame without a byte count: the caller vouches for the size.
  static constexpr size_t kUnknownByteCount = static_cast<size_t>(-1);

  explicit TKyrnVideoFrameSink(TKyrnVideoFrameTarget* target);
  ~TKyrnVideoFrameSink();
  TKyrnVideoFrameSink(const TKyrnVideoFrameSink&) = delete;
  TKyrnVideoFrameSink& operator=(const TKyrnVideoFrameSink&) = delete;

  static bool IsValidSize(int width, int height);

  // UI thread. Replaces both buffers by black frames of the new size (allocated before the
  // lock is taken). A size outside 1..8192, or one that cannot be allocated, leaves the sink
  // without frame, so frames are refused until a valid size comes. False in that case.
  bool SetFrameSize(int width, int height);

  // Any thread. Copies Height rows of Width pixels from `pixels` and makes them the newest
  // frame, then asks the display for a repaint (one request pending at most). -1: no frame
  // size yet, or the display is gone; 0: handled, also when the frame was dropped (byteCount
  // known and smaller than a whole frame, the size changed during the copy, or another thread
  // was copying into this sink at the same time).
  int UpdateFrame(const void* pixels, size_t byteCount = kUnknownByteCount);

  // Any thread: as UpdateFrame, for a frame of width x height pixels (1..8192 each) that the
  // decoder scaled from the stream's size: `pixels` holds at least byteCount bytes, and a
  // byteCount smaller than the frame drops it. Refused (-1) like UpdateFrame without size.
  int UpdateScaledFrame(const void* pixels, size_t byteCount, int width, int height);

  // UI thread: the size in device pixels the display shows the picture at (0, 0: none, or not
  // known), for the stream to ask its decoder for. Any thread reads it.
  void SetShownSize(int width, int height);
  struct ShownSizeValue {
    int Width = 0;
    int Height = 0;
  };
  ShownSizeValue ShownSize() const;

  // UI thread: the newest frame, swapped to the front when a newer one arrived; at the frame
  // size or at a scaled size (the view says which). Valid until the next call of Latest,
  // SetFrameSize or Detach on the UI thread.
  TKyrnVideoFrameView Latest();
  // UI thread: copies the newest whole frame to `target` (Width * Height pixels); false
  // without frame, or when the newest frame is a scaled one. Holds the lock for the copy (a
  // frame finished meanwhile waits for it).
  bool CopyLatest(uint32_t* target, size_t pixelCount);

  // UI thread, for the display's destructor: no frame is taken afterwards and the buffers are
  // freed now. Idempotent.
  void Detach();

  // UI thread (where the size is written).
  bool HasFrame() const { return m_front.Pixels != nullptr; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // Measurement aids, in nanoseconds: the longest time UpdateFrame waited for the lock, the
  // longest time painting waited for it, and the longest time painting held it. Waits are
  // measured only when the lock was busy. ResetLockWait starts all three over.
  int64_t LongestLockWait() const { return m_longestLockWait.load(std::memory_order_relaxed); }
  int64_t LongestPaintWait() const { return m_longestPaintWait.load(std::memory_order_relaxed); }
  int64_t LongestPaintHold() const { return m_longestPaintHold.load(std::memory_order_relaxed); }
  void ResetLockWait() {
    m_longestLockWait.store(0, std::memory_order_relaxed);
    m_longestPaintWait.store(0, std::memory_order_relaxed);
    m_longestPaintHold.store(0, std::memory_order_relaxed);
  }

 private:
  // Takes the lock; a wait for it is kept in `longest`.
  std::unique_lock<std::mutex> LockMeasured(std::atomic<int64_t>& longest);

  struct FreeBuffer {
    void operator()(uint32_t* pixels) const noexcept { std::free(pixels); }
  };
  using Buffer = std::unique_ptr<uint32_t[], FreeBuffer>;
  // One frame buffer: room for Capacity pixels, holding a frame of Width x Height.
  struct Frame {
    Buffer Pixels;
    size_t Capacity = 0;
    int Width = 0;
    int Height = 0;
  };
  // A black frame of the frame size (calloc); an empty Frame when it cannot be allocated.
  static Frame BlackFrame(int width, int height);

  // UpdateFrame and UpdateScaledFrame: a frame of width x height, 0 x 0 for the frame size.
  int Deliver(const void* pixels, size_t byteCount, int width, int height);
  void DeliverFrameArrived();  // UI thread, queued by UpdateFrame

  std::mutex m_lock;  // guards the members below it up to m_fresh
  TKyrnVideoFrameTarget* m_target;
  Frame m_spare;  // where the next frame is copied; out while a copy runs
  Frame m_ready;  // the newest whole frame
  int m_width = 0;
  int m_height = 0;
  uint64_t m_generation = 0;  // changes with every size change and with Detach
  bool m_fresh = false;       // m_ready holds a frame painting has not taken yet

  Frame m_front;  // UI thread only
  std::atomic<uint32_t> m_shownSize{0};  // width << 16 | height
  std::atomic<bool> m_arrivalPending{false};
  std::atomic<int64_t> m_longestLockWait{0};
  std::atomic<int64_t> m_longestPaintWait{0};
  std::atomic<int64_t> m_longestPaintHold{0};
};
