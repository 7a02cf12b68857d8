#pragma once
// Bitmaps: an image of 32-bit ARGB pixels (alpha in the top byte, as the script enum Color)
// that scripts fill, read, save and link to a source whose content it mirrors on request.
//
//   TKyrnBitmapInstance  what the client creates, loads and frees (model thumbnails) and
//                        hands to scripts; always a TKyrnBitmap behind it.
//   TKyrnBitmap          the script type Bitmap, with its lock and its links: a bitmap copies
//                        its content into its destinations whenever it publishes an update.
//   TKyrnBitmapChangeHook  a listener's registration for change notices of one bitmap (the
//                        controls that show a bitmap repaint through it).

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>
#include <QtGui/QImage>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyrnScriptCommon.h"
#include "KyrnScriptExport.h"
#include "KyrnScriptMemory.h"

class TKyrnScriptInstance;
class TKyrnScriptDataBlob;
class TKyrnFile;
class TKyrnURI;
class QImageReader;
struct TKyrnBitmapHooks;
struct TKyrnBitmapHookEntry;
struct TKyrnBitmapCopies;

// One listener's registration with a bitmap, returned by TKyrnBitmapInstance::OnChange. The
// listener is called until the registration is reset or destroyed; either side may go first:
// a registration that outlives its bitmap is simply dead, a bitmap that outlives it no longer
// calls it. Once Reset has returned the listener is not running and is never called again
// (Reset from inside the listener itself is allowed). Move-only.
class KYRN_SCRIPT_EXPORT TKyrnBitmapChangeHook {
 public:
  TKyrnBitmapChangeHook() = default;
  ~TKyrnBitmapChangeHook() { Reset(); }
  TKyrnBitmapChangeHook(TKyrnBitmapChangeHook&& other) noexcept = default;
  TKyrnBitmapChangeHook& operator=(TKyrnBitmapChangeHook&& other) noexcept;
  TKyrnBitmapChangeHook(const TKyrnBitmapChangeHook&) = delete;
  TKyrnBitmapChangeHook& operator=(const TKyrnBitmapChangeHook&) = delete;

  void Reset();
  // Registered with a bitmap that still exists.
  bool IsConnected() const;

 private:
  friend class TKyrnBitmapInstance;
  TKyrnBitmapChangeHook(std::weak_ptr<TKyrnBitmapHooks> hooks, std::shared_ptr<TKyrnBitmapHookEntry> entry)
      : m_hooks(std::move(hooks)), m_entry(std::move(entry)) {}

  std::weak_ptr<TKyrnBitmapHooks> m_hooks;
  std::shared_ptr<TKyrnBitmapHookEntry> m_entry;
};

class KYRN_SCRIPT_EXPORT TKyrnBitmapInstance : public TKyrnObject {
 public:
  // The largest side a bitmap may have (a video frame's) and the most pixel memory it may
  // take; a larger size gives an empty bitmap.
  static constexpr int kMaxSide = 8192;
  static constexpr qint64 kMaxBytes = qint64(256) * 1024 * 1024;
  // Both sides 1..kMaxSide and at most kMaxBytes of 32-bit pixels.
  static bool IsValidSize(int width, int height);

  // A new empty (0 x 0) bitmap owned by the caller; free it with Destroy.
  static TKyrnBitmapInstance* Create();
  // Frees a bitmap made by Create (or by a script); null is ignored.
  static void Destroy(TKyrnBitmapInstance* bitmap);

  ~TKyrnBitmapInstance() override;
  TKyrnBitmapInstance(const TKyrnBitmapInstance&) = delete;
  TKyrnBitmapInstance& operator=(const TKyrnBitmapInstance&) = delete;

  int Width() const { return m_image.width(); }
  int Height() const { return m_image.height(); }
  bool IsEmpty() const { return m_image.isNull(); }
  // The pixels, Format_ARGB32.
  const QImage& Image() const { return m_image; }

  // A black-transparent bitmap of this size; an invalid size (see IsValidSize) makes it
  // empty.
  void SetSize(int width, int height);
  // Takes size and pixels of `image` (converted to ARGB32); an image of an invalid size is
  // refused and leaves the bitmap empty.
  void SetImage(const QImage& image);
  // Decodes an image file's bytes (any format Qt reads); false and empty when they are none.
  // The decode reads its bytes on the clock of the script call running on this thread: a call
  // that ends meanwhile (past its limit, or by a close request) cuts it, and the bitmap is left
  // empty. A picture larger than IsValidSize allows is refused before its pixels are allocated.
  bool LoadFromData(const QByteArray& bytes);
  bool LoadFromStream(QIODevice& stream);
  bool LoadFromReader(QImageReader& reader);
  // The bitmap encoded as PNG.
  QByteArray Encode() const;

  // Takes size and pixels of `source`.
  void Assign(const TKyrnBitmapInstance& source);
  // Takes size and pixels of `picture`, an ARGB32 image of a valid size or a null one.
  void TakePicture(const QImage& picture);

  // Calls `listener` on the changing thread after every change of size or pixels (SetSize,
  // SetImage, the loads, Assign, Fill, and an update copied in from a linked source), in
  // registration order. The listener may read the bitmap; it must not change it.
  [[nodiscard]] TKyrnBitmapChangeHook OnChange(std::function<void()> listener);
  // For tests and diagnostics: registrations still active.
  size_t ChangeHookCount() const;

 protected:
  TKyrnBitmapInstance();
  // For in-place writes; call NotifyChanged once the write is done.
  QImage& MutableImage() { return m_image; }
  void NotifyChanged();

 private:
  // The pixels become `image`'s, charged to the script that holds the bitmap; past its
  // memory budget TKyrnScriptException is thrown and the bitmap stays as it was.
  void TakeImage(QImage image);
  // Charges the pixels of a new image of `bytes` while the old ones are still held.
  void ChargeReplacement(size_t bytes);

  QImage m_image;
  TKyrnScriptMemoryCharge m_memory;
  std::shared_ptr<TKyrnBitmapHooks> m_hooks;
};

class TKyrnBitmap;

// One link of a source bitmap to a destination: a member of the source's list of destinations
// and of the destination's list of sources at once, so that either side takes it out of both
// lists in constant time, whatever the lists' lengths and the order the links go in. Charged to
// the memory of the script that made it.
struct TKyrnBitmapLink {
  // The two lists a link is in: its source's destinations and its destination's sources.
  enum TSide { InSource = 0, InDestination = 1 };
  // The bytes a link holds on the heap, its allocation's own included.
  static constexpr size_t kHeldBytes = 96;

  TKyrnBitmapLink(TKyrnBitmap* source, TKyrnBitmap* destination) : Source(source), Destination(destination) {}
  // The bitmap at the other end, seen from the list on `side`.
  TKyrnBitmap* Partner(TSide side) const { return side == InSource ? Destination : Source; }

  TKyrnBitmap* const Source;
  TKyrnBitmap* const Destination;
  TKyrnBitmapLink* Previous[2] = {nullptr, nullptr};  // by side
  TKyrnBitmapLink* Next[2] = {nullptr, nullptr};
  TKyrnScriptMemoryCharge Memory;
};

// The links at one side of a bitmap, in link order (a pair linked twice stands twice); not
// owned. Iterates over the bitmaps at the other ends.
class TKyrnBitmapLinkList {
 public:
  explicit TKyrnBitmapLinkList(TKyrnBitmapLink::TSide side) : m_side(side) {}

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TKyrnBitmap*;
    using difference_type = std::ptrdiff_t;
    using pointer = TKyrnBitmap* const*;
    using reference = TKyrnBitmap*;

    const_iterator() = default;
    const_iterator(const TKyrnBitmapLink* link, TKyrnBitmapLink::TSide side) : m_link(link), m_side(side) {}
    TKyrnBitmap* operator*() const { return m_link->Partner(m_side); }
    const_iterator& operator++() {
      m_link = m_link->Next[m_side];
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return m_link == other.m_link; }

   private:
    const TKyrnBitmapLink* m_link = nullptr;
    TKyrnBitmapLink::TSide m_side = TKyrnBitmapLink::InSource;
  };
  const_iterator begin() const { return {m_first, m_side}; }
  const_iterator end() const { return {nullptr, m_side}; }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  // The newest link; null when none is.
  TKyrnBitmapLink* Last() const { return m_last; }
  void Append(TKyrnBitmapLink* link);
  // Takes out `link`, which is in this list.
  void Remove(TKyrnBitmapLink* link);

 private:
  const TKyrnBitmapLink::TSide m_side;
  TKyrnBitmapLink* m_first = nullptr;
  TKyrnBitmapLink* m_last = nullptr;
  size_t m_size = 0;
};

class KYRN_SCRIPT_EXPORT TKyrnBitmap final : public TKyrnBitmapInstance {
 public:
  TKyrnBitmap();
  // Unlinks itself from both sides; the bitmaps there keep their pixels.
  ~TKyrnBitmap() override;

  // Links this bitmap as a destination of `source` and copies it at once. Null is ignored.
  // Links change (here and when a bitmap dies) only under the locks of both bitmaps, taken in
  // address order; a bitmap must not die while another thread links it. No lock is held while
  // a destination takes its copy (which may run script code or the script's collection): a
  // dying destination waits for a copy another thread is making into it, and a thread that
  // finds another one copying into a destination leaves its picture to that thread, which
  // takes it once its own copy is done, so one thread at a time writes a destination.
  void SetSource(TKyrnBitmap* source);
  // Copies this bitmap into each destination, in link order.
  void UpdateDestinations();
  void Fill(uint32_t color);
  void Fill(float x, float y, float w, float h, uint32_t color);
  // The pixel at column x, row y; 0 outside the bitmap.
  uint32_t GetPixel(int x, int y) const;
  // Copies width x height ARGB values (rows without gaps) over the pixels, as far as they
  // reach into the bitmap; the size stays.
  void CopyPixels(const uint32_t* argb, int width, int height);

  // For tests and diagnostics.
  size_t SourceCount() const { return m_sources.size(); }
  size_t DestinationCount() const { return m_destinations.size(); }

  static void Register(TKyrnScriptInstance& instance);

  // Natives.
  static TKyrnBitmap* FactoryURI(TKyrnURI* uri);
  static TKyrnBitmap* FactoryFile(TKyrnFile* file);
  static TKyrnBitmap* FactorySize(int width, int height);
  static int ScriptGetWidth(TKyrnBitmap* self);
  static int ScriptGetHeight(TKyrnBitmap* self);
  static void ScriptFill(uint32_t color, TKyrnBitmap* self);
  static void ScriptFillRect(float x, float y, float w, float h, uint32_t color, TKyrnBitmap* self);
  static uint32_t ScriptGetPixel(int x, int y, TKyrnBitmap* self);
  static void ScriptSaveToFile(TKyrnFile* file, TKyrnBitmap* self);
  static void ScriptSaveToBlob(TKyrnScriptDataBlob* blob, TKyrnBitmap* self);
  static void ScriptSetSource(TKyrnBitmap* source, TKyrnBitmap* self);
  static void ScriptUpdateDestinations(TKyrnBitmap* self);

 private:
  friend class TKyrnBitmapLinkLock;
  std::mutex m_lock;                        // the link lists and publishing
  // The links, each owned by both ends together: the end that takes it out frees it.
  TKyrnBitmapLinkList m_destinations{TKyrnBitmapLink::InSource};
  TKyrnBitmapLinkList m_sources{TKyrnBitmapLink::InDestination};
  // Copies being made into this bitmap; made when it is first linked to a source (under the
  // link's locks), so that the many bitmaps never linked do not carry it.
  std::shared_ptr<TKyrnBitmapCopies> m_copies;
};
