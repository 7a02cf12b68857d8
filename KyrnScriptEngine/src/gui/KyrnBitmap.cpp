#include "KyrnBitmap.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "KyrnFile.h"
#include "KyrnFileAccess.h"
#include "KyrnHeldLocks.h"
#include "KyrnLibrary.h"
#include "base/KyrnPngEncoder.h"
#include "core/KyrnScript.h"
#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptDataBlob.h"
#include "KyrnScriptGUI.h"
#include "core/KyrnScriptTimeLimit.h"
#include "base/KyrnThreadUses.h"
#include "KyrnURI.h"

namespace {


// Every buffer a File holds comes from the C heap that kyrn_free releases to.
void FreeFileBuffer(void* data) {
  if (data == nullptr) return;
  if (kyrn_api.kyrn_free != nullptr) {
    kyrn_api.kyrn_free(data);
  } else {
    std::free(data);
  }
}

}  // namespace

// ------------------------------------------------------------------ change hooks

// One registration. Its listener runs as a use of `running` (no lock is held: it may run script
// code), so Reset waits for a call in progress on another thread and then clears the listener,
// and a listener can reset its own registration.
struct TKyrnBitmapHookEntry {
  TKyrnThreadUses running;
  std::shared_ptr<const std::function<void()>> listener;  // null once reset
};

// The registrations of one bitmap, shared with them so that either side can go first.
struct TKyrnBitmapHooks {
  std::mutex lock;
  std::vector<std::shared_ptr<TKyrnBitmapHookEntry>> entries;
};

TKyrnBitmapChangeHook& TKyrnBitmapChangeHook::operator=(TKyrnBitmapChangeHook&& other) noexcept {
  if (this != &other) {
    Reset();
    m_hooks = std::move(other.m_hooks);
    m_entry = std::move(other.m_entry);
  }
  return *this;
}

void TKyrnBitmapChangeHook::Reset() {
  if (!m_entry) return;
  m_entry->running.Retire();
  m_entry->listener.reset();
  if (const std::shared_ptr<TKyrnBitmapHooks> hooks = m_hooks.lock()) {
    TKyrnLockGuard guard(hooks->lock);
    std::erase(hooks->entries, m_entry);
  }
  m_entry.reset();
  m_hooks.reset();
}

bool TKyrnBitmapChangeHook::IsConnected() const { return m_entry != nullptr && !m_hooks.expired(); }

// ------------------------------------------------------------------ TKyrnBitmapInstance

TKyrnBitmapInstance::TKyrnBitmapInstance() : m_hooks(std::make_shared<TKyrnBitmapHooks>()) {}

TKyrnBitmapInstance::~TKyrnBitmapInstance() = default;

TKyrnBitmapInstance* TKyrnBitmapInstance::Create() { return new TKyrnBitmap(); }

bool TKyrnBitmapInstance::IsValidSize(int width, int height) {
  return width >= 1 && width <= kMaxSide && height >= 1 && height <= kMaxSide &&
         qint64(width) * height * 4 <= kMaxBytes;
}

TKyrnBitmapChangeHook TKyrnBitmapInstance::OnChange(std::function<void()> listener) {
  auto entry = std::make_shared<TKyrnBitmapHookEntry>();
  entry->listener = std::make_shared<const std::function<void()>>(std::move(listener));
  {
    TKyrnLockGuard guard(m_hooks->lock);
    m_hooks->entries.push_back(entry);
  }
  return TKyrnBitmapChangeHook(m_hooks, std::move(entry));
}

size_t TKyrnBitmapInstance::ChangeHookCount() const {
  TKyrnLockGuard guard(m_hooks->lock);
  return m_hooks->entries.size();
}

void TKyrnBitmapInstance::NotifyChanged() {
  // The list is copied so that listeners may register and reset while it is walked; `this`
  // is not touched once the walk has begun (a listener may destroy the bitmap).
  std::vector<std::shared_ptr<TKyrnBitmapHookEntry>> entries;
  {
    TKyrnLockGuard guard(m_hooks->lock);
    if (m_hooks->entries.empty()) return;
    entries = m_hooks->entries;
  }
  for (const std::shared_ptr<TKyrnBitmapHookEntry>& entry : entries) {
    const TKyrnThreadUse running(entry->running);
    if (!running) continue;  // reset meanwhile
    // Kept for the call: a listener that resets itself keeps running to its end.
    const std::shared_ptr<const std::function<void()>> listener = entry->listener;
    if (listener && *listener) (*listener)();
  }
}

namespace {

// What an image of `pixels` bytes of pixels holds: them and the image's own data (some 200 bytes
// with their allocator blocks).
size_t ImageBytes(size_t pixels) { return pixels > 0 ? pixels + 256 : 0; }
size_t PixelBytes(const QImage& image) { return ImageBytes(size_t(std::max<qsizetype>(image.sizeInBytes(), 0))); }

// A transparent black picture of a valid size whose pixels the system hands out zeroed, page by
// page as they are first written: making one costs the same whatever its size (a picture of
// 8192 x 8192 filled with zeros touched its 256 MiB at once, twice counting the kernel's own
// zeroing), and the pages nothing draws on are never touched. Null when there is no memory.
QImage ZeroedPicture(int width, int height) {
  void* pixels = std::calloc(size_t(width) * size_t(height), sizeof(uint32_t));
  if (pixels == nullptr) return QImage();
  QImage picture(static_cast<uchar*>(pixels), width, height, qsizetype(width) * qsizetype(sizeof(uint32_t)),
                 QImage::Format_ARGB32, [](void* data) { std::free(data); }, pixels);
  // A picture that could not be made has not taken the pixels over.
  if (picture.isNull()) std::free(pixels);
  return picture;
}

}  // namespace

void TKyrnBitmapInstance::ChargeReplacement(size_t bytes) { m_memory.Resize(PixelBytes(m_image) + ImageBytes(bytes)); }

void TKyrnBitmapInstance::TakeImage(QImage image) {
  ChargeReplacement(size_t(std::max<qsizetype>(image.sizeInBytes(), 0)));
  m_image = std::move(image);
  m_memory.Resize(PixelBytes(m_image));
}

void TKyrnBitmapInstance::Assign(const TKyrnBitmapInstance& source) { TakePicture(source.m_image); }

void TKyrnBitmapInstance::TakePicture(const QImage& picture) {
  TakeImage(picture);
  NotifyChanged();
}

void TKyrnBitmapInstance::Destroy(TKyrnBitmapInstance* bitmap) { delete bitmap; }

void TKyrnBitmapInstance::SetSize(int width, int height) {
  if (!IsValidSize(width, height)) {
    TakeImage(QImage());
  } else {
    // Refused before the pixels are allocated.
    ChargeReplacement(size_t(width) * size_t(height) * 4);
    TakeImage(ZeroedPicture(width, height));
  }
  NotifyChanged();
}

void TKyrnBitmapInstance::SetImage(const QImage& image) {
  if (image.isNull() || !IsValidSize(image.width(), image.height())) {
    TakeImage(QImage());
  } else {
    TakeImage(image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32));
  }
  NotifyChanged();
}

namespace {

// The bytes of a picture as its decoder reads them, on the clock of the script call running on
// this thread: once the call is past its limit or ended by a close request, the reads fail and
// the decoder gives up, so that a decode ends within a read of the call's end rather than after
// the whole picture. Reads are passed through unbuffered, the clock read before each.
class TKyrnClockedPictureBytes final : public QIODevice {
 public:
  explicit TKyrnClockedPictureBytes(QIODevice& source) : m_source(source), m_origin(source.pos()) {}
  bool isSequential() const override { return m_source.isSequential(); }
  qint64 size() const override { return m_source.size() - m_origin; }
  bool seek(qint64 pos) override { return QIODevice::seek(pos) && m_source.seek(m_origin + pos); }
  // The call ended while the picture was read: what was decoded is not the picture.
  bool Cut() const { return m_cut; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (m_cut || KyrnScriptCallOverdue()) {
      m_cut = true;
      return -1;
    }
    return m_source.read(data, maxSize);
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QIODevice& m_source;
  const qint64 m_origin;
  bool m_cut = false;
};

}  // namespace

bool TKyrnBitmapInstance::LoadFromStream(QIODevice& stream) {
  TKyrnClockedPictureBytes bytes(stream);
  if (!bytes.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
  QImageReader reader(&bytes);
  // A file's name tells the format of a picture whose bytes do not (as the reader of a path
  // does).
  if (const auto* file = qobject_cast<QFile*>(&stream); file != nullptr && QImageReader::imageFormat(&bytes).isEmpty()) {
    reader.setFormat(QFileInfo(file->fileName()).suffix().toLower().toLatin1());
  }
  const bool loaded = LoadFromReader(reader);
  if (!bytes.Cut()) return loaded;
  TakeImage(QImage());
  NotifyChanged();
  return false;
}

bool TKyrnBitmapInstance::LoadFromReader(QImageReader& reader) {
  // Qt allocates no more than a bitmap may hold, also for a picture whose header does not
  // tell its size.
  reader.setAllocationLimit(int(kMaxBytes >> 20));
  // Refuse oversized pictures before their pixels are allocated.
  const QSize size = reader.size();
  if (size.isValid() && !IsValidSize(size.width(), size.height())) {
    TakeImage(QImage());
    NotifyChanged();
    return false;
  }
  // Refused before the pixels are decoded.
  if (size.isValid()) ChargeReplacement(size_t(size.width()) * size_t(size.height()) * 4);
  QImage decoded = reader.read();
  // Converted where it lies (an opaque picture is decoded without alpha): no second picture of
  // its size is made and written.
  if (!decoded.isNull() && decoded.format() != QImage::Format_ARGB32 &&
      IsValidSize(decoded.width(), decoded.height())) {
    decoded = std::move(decoded).convertToFormat(QImage::Format_ARGB32);
  }
  SetImage(decoded);
  return !m_image.isNull();
}

bool TKyrnBitmapInstance::LoadFromData(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  return LoadFromStream(buffer);
}

QByteArray TKyrnBitmapInstance::Encode() const {
  if (m_image.isNull()) return {};
  // A band of rows at a time, the script call's clock read between bands.
  QByteArray bytes = KyrnEncodePng(m_image, [] { return KyrnScriptCallOverdue(); });
  if (bytes.isNull()) throw TKyrnScriptException("The bitmap's encoding ran past the script call's time.");
  return bytes;
}

// ------------------------------------------------------------------ TKyrnBitmap

// The locks of both bitmaps of a link, the one at the lower address first, so that two threads
// linking the same pair either way round cannot deadlock. A bitmap linked to itself is locked
// once.
class TKyrnBitmapLinkLock {
 public:
  TKyrnBitmapLinkLock(TKyrnBitmap& a, TKyrnBitmap& b)
      : m_first(std::less<>()(&a, &b) ? a.m_lock : b.m_lock),
        m_second(&a == &b ? nullptr : std::less<>()(&a, &b) ? &b.m_lock : &a.m_lock) {
    m_first.lock();
    if (m_second != nullptr) m_second->lock();
    KyrnLockTaken();
  }
  ~TKyrnBitmapLinkLock() {
    KyrnLockLeft();
    if (m_second != nullptr) m_second->unlock();
    m_first.unlock();
  }
  TKyrnBitmapLinkLock(const TKyrnBitmapLinkLock&) = delete;
  TKyrnBitmapLinkLock& operator=(const TKyrnBitmapLinkLock&) = delete;

 private:
  std::mutex& m_first;
  std::mutex* m_second;
};

// The copies being made into one bitmap, shared with the threads that make them so that it
// outlives a bitmap freed during its copy. One thread at a time writes the bitmap (its pixels,
// their memory charge and its listeners' calls are not shared between threads): a thread that
// finds another one copying leaves its picture there and goes on, and the copying thread takes
// the last picture left once its own copy is done. Nobody waits while another thread's copy
// runs the destination's listeners (script code that may free a bitmap whose destruction waits
// for the very thread that would wait). The copying thread may copy into it again from there.
struct TKyrnBitmapCopies {
  TKyrnThreadUses uses;  // the threads that may copy into the bitmap: its destruction waits for them

  // Copies `picture` with `copy` (called with each picture to take), then the pictures other
  // threads leave meanwhile; leaves it for the thread copying already, if another one is. No
  // copy is made once the bitmap is retired.
  template <class Copy>
  void Deliver(QImage picture, const Copy& copy) {
    if (!Begin(picture)) return;
    try {
      do {
        if (uses.IsRetired()) {
          End();
          return;
        }
        copy(picture);
      } while (Next(picture));
    } catch (...) {
      End();
      throw;
    }
  }

 private:
  // True when this thread copies now (first or again from inside its own copy); otherwise the
  // picture is left for the thread that copies.
  bool Begin(const QImage& picture) {
    TKyrnLockGuard guard(m_lock);
    if (m_depth > 0 && m_writer != std::this_thread::get_id()) {
      m_left = picture;
      m_hasLeft = true;
      return false;
    }
    m_writer = std::this_thread::get_id();
    ++m_depth;
    return true;
  }
  // The picture another thread left, to copy next; false, and this copy ends, when none is.
  bool Next(QImage& picture) {
    TKyrnLockGuard guard(m_lock);
    if (m_hasLeft) {
      picture = std::exchange(m_left, QImage());
      m_hasLeft = false;
      return true;
    }
    EndLocked();
    return false;
  }
  void End() {
    TKyrnLockGuard guard(m_lock);
    EndLocked();
  }
  void EndLocked() {
    if (--m_depth == 0) m_writer = std::thread::id();
  }

  std::mutex m_lock;  // the fields below, held for no copy
  std::thread::id m_writer;
  int m_depth = 0;  // copies this thread is making, nested
  QImage m_left;
  bool m_hasLeft = false;
};

static_assert(sizeof(TKyrnBitmapLink) + 2 * sizeof(void*) <= TKyrnBitmapLink::kHeldBytes,
              "a link's charge covers its allocation");

void TKyrnBitmapLinkList::Append(TKyrnBitmapLink* link) {
  link->Previous[m_side] = m_last;
  link->Next[m_side] = nullptr;
  (m_last != nullptr ? m_last->Next[m_side] : m_first) = link;
  m_last = link;
  ++m_size;
}

void TKyrnBitmapLinkList::Remove(TKyrnBitmapLink* link) {
  TKyrnBitmapLink* const previous = link->Previous[m_side];
  TKyrnBitmapLink* const next = link->Next[m_side];
  (previous != nullptr ? previous->Next[m_side] : m_first) = next;
  (next != nullptr ? next->Previous[m_side] : m_last) = previous;
  link->Previous[m_side] = link->Next[m_side] = nullptr;
  --m_size;
}

TKyrnBitmap::TKyrnBitmap() = default;

TKyrnBitmap::~TKyrnBitmap() {
  // One link at a time from the ends of its lists, each taken out of both lists under both
  // locks and freed (its charge given back) once they are left.
  for (;;) {
    TKyrnBitmap* partner = nullptr;
    bool asSource = false;  // the link makes this bitmap the partner's source
    {
      TKyrnLockGuard guard(m_lock);
      if (!m_destinations.empty()) {
        partner = m_destinations.Last()->Destination;
        asSource = true;
      } else if (!m_sources.empty()) {
        partner = m_sources.Last()->Source;
      }
    }
    if (partner == nullptr) break;
    std::unique_ptr<TKyrnBitmapLink> gone;
    {
      TKyrnBitmapLinkLock both(*this, *partner);
      // A partner that died meanwhile took its links out itself.
      TKyrnBitmapLinkList& mine = asSource ? m_destinations : m_sources;
      TKyrnBitmapLink* const link = mine.Last();
      if (link == nullptr || link->Partner(asSource ? TKyrnBitmapLink::InSource : TKyrnBitmapLink::InDestination) != partner) {
        continue;
      }
      link->Source->m_destinations.Remove(link);
      link->Destination->m_sources.Remove(link);
      gone.reset(link);
    }
  }
  // Unlinked, it takes no new copy; one another thread is making into it ends first.
  if (m_copies) m_copies->uses.Retire();
}

void TKyrnBitmap::SetSource(TKyrnBitmap* source) {
  if (source == nullptr) return;
  // Charged before any lock is taken: the charge may run the script's collection.
  auto link = std::make_unique<TKyrnBitmapLink>(source, this);
  link->Memory.Resize(TKyrnBitmapLink::kHeldBytes);
  {
    TKyrnBitmapLinkLock both(*this, *source);
    if (!m_copies) m_copies = std::make_shared<TKyrnBitmapCopies>();
    m_sources.Append(link.get());
    source->m_destinations.Append(link.release());
  }
  source->UpdateDestinations();
}

void TKyrnBitmap::UpdateDestinations() {
  // Under the lock only the picture and the destinations are taken, each with a use that keeps
  // a destination from going while another thread copies into it. The copies are made once the
  // lock is left: taking a picture may raise script code (a control that shows the destination
  // lays itself out and raises its OnResize) or run the script's collection, and either may
  // link, update or free any bitmap, this one and the destinations included.
  struct TTarget {
    TKyrnBitmap* Bitmap;
    std::shared_ptr<TKyrnBitmapCopies> Copies;
    TKyrnThreadUse Use;
  };
  std::vector<TTarget> targets;
  QImage picture;
  {
    TKyrnLockGuard guard(m_lock);
    picture = Image();
    targets.reserve(m_destinations.size());
    for (TKyrnBitmap* destination : m_destinations) {
      if (destination == this) continue;
      TKyrnThreadUse use(destination->m_copies->uses);
      if (use) targets.push_back({destination, destination->m_copies, std::move(use)});
    }
  }
  for (TTarget& target : targets) {
    TKyrnBitmap* const destination = target.Bitmap;
    // Skipped once freed by an earlier copy's script code or collection on this thread.
    target.Copies->Deliver(picture, [destination](const QImage& next) {
      // One the script owns stays until its copy is made, even when the collection lets go of
      // the script's last handle meanwhile; it goes after the copy then.
      const bool held = destination->IsScriptOwned();
      if (held) destination->ScriptAddRef();
      struct TRelease {
        TKyrnBitmap* Bitmap;
        ~TRelease() {
          if (Bitmap != nullptr) Bitmap->ScriptRelease();
        }
      } release{held ? destination : nullptr};
      destination->TakePicture(next);
    });
    target.Use = TKyrnThreadUse();
  }
}

void TKyrnBitmap::Fill(uint32_t color) {
  if (IsEmpty()) return;
  MutableImage().fill(color);
  NotifyChanged();
}

void TKyrnBitmap::Fill(float x, float y, float w, float h, uint32_t color) {
  if (IsEmpty()) return;
  {
    QPainter painter(&MutableImage());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(x, y, w, h), QColor::fromRgba(color));
  }
  NotifyChanged();
}

uint32_t TKyrnBitmap::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return 0;
  return reinterpret_cast<const uint32_t*>(Image().constScanLine(y))[x];
}

void TKyrnBitmap::CopyPixels(const uint32_t* argb, int width, int height) {
  if (IsEmpty() || argb == nullptr || width <= 0 || height <= 0) return;
  QImage& image = MutableImage();
  const int rows = std::min(height, image.height());
  const size_t rowBytes = static_cast<size_t>(std::min(width, image.width())) * sizeof(uint32_t);
  for (int y = 0; y < rows; ++y) {
    std::memcpy(image.scanLine(y), argb + static_cast<size_t>(y) * width, rowBytes);
  }
  NotifyChanged();
}

// ------------------------------------------------------------------ natives

TKyrnBitmap* TKyrnBitmap::FactoryURI(TKyrnURI* uri) {
  const QString path = uri != nullptr ? uri->GetPath() : QString();
  TKyrnFileAccess::CheckForActiveScript(path);
  std::unique_ptr<TKyrnBitmap> bitmap(KyrnMakeForScript<TKyrnBitmap>());
  bool loaded = false;
  try {
    QFile file(path);
    loaded = file.open(QIODevice::ReadOnly) && bitmap->LoadFromStream(file);
  } catch (const TKyrnScriptException&) {
    throw;  // past the script's memory budget: the call ends
  } catch (...) {
    loaded = false;
  }
  if (!loaded) {
    if (TKyrnScript* host = TKyrnScript::Active()) host->Log("Impossible to load image " + path);
  }
  return bitmap.release();
}

TKyrnBitmap* TKyrnBitmap::FactoryFile(TKyrnFile* file) {
  std::unique_ptr<TKyrnBitmap> bitmap(KyrnMakeForScript<TKyrnBitmap>());
  if (file != nullptr && file->GetDataBinary() != nullptr && file->GetSize() > 0) {
    bitmap->LoadFromData(QByteArray::fromRawData(reinterpret_cast<const char*>(file->GetDataBinary()),
                                                 static_cast<qsizetype>(file->GetSize())));
  }
  return bitmap.release();
}

TKyrnBitmap* TKyrnBitmap::FactorySize(int width, int height) {
  std::unique_ptr<TKyrnBitmap> bitmap(KyrnMakeForScript<TKyrnBitmap>());
  bitmap->SetSize(width, height);
  return bitmap.release();
}

int TKyrnBitmap::ScriptGetWidth(TKyrnBitmap* self) { return self->Width(); }

int TKyrnBitmap::ScriptGetHeight(TKyrnBitmap* self) { return self->Height(); }

void TKyrnBitmap::ScriptFill(uint32_t color, TKyrnBitmap* self) { self->Fill(color); }

void TKyrnBitmap::ScriptFillRect(float x, float y, float w, float h, uint32_t color, TKyrnBitmap* self) {
  self->Fill(x, y, w, h, color);
}

uint32_t TKyrnBitmap::ScriptGetPixel(int x, int y, TKyrnBitmap* self) { return self->GetPixel(x, y); }

void TKyrnBitmap::ScriptSaveToFile(TKyrnFile* file, TKyrnBitmap* self) {
  if (file == nullptr) throw TKyrnScriptException("Null pointer access");
  const QByteArray encoded = self->Encode();
  if (static_cast<uint64_t>(encoded.size()) > kyrnFileSizeLimit) throw TKyrnFileError(TKyrnFile::kTooBigText);
  auto* buffer = static_cast<uint8_t*>(std::malloc(encoded.isEmpty() ? 1 : static_cast<size_t>(encoded.size())));
  if (buffer == nullptr) throw std::bad_alloc();
  std::memcpy(buffer, encoded.constData(), static_cast<size_t>(encoded.size()));
  // The File's previous contents are released, not leaked.
  try {
    file->ReplaceData(buffer, static_cast<uint64_t>(encoded.size()));
  } catch (...) {
    FreeFileBuffer(buffer);
    throw;
  }
}

void TKyrnBitmap::ScriptSaveToBlob(TKyrnScriptDataBlob* blob, TKyrnBitmap* self) {
  if (blob == nullptr) throw TKyrnScriptException("Null pointer access");
  QByteArray encoded = self->Encode();
  QBuffer stream(&encoded);
  stream.open(QIODevice::ReadOnly);
  blob->WriteStream(stream);
}

void TKyrnBitmap::ScriptSetSource(TKyrnBitmap* source, TKyrnBitmap* self) { self->SetSource(source); }

void TKyrnBitmap::ScriptUpdateDestinations(TKyrnBitmap* self) { self->UpdateDestinations(); }

void TKyrnBitmap::Register(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(instance);
  const std::string type = "Bitmap";
  helper.RegisterCountedType(type);
  helper.RegisterFactory(type, "Bitmap@ Bitmap(URI@)", KyrnFunction<&FactoryURI>());
  helper.RegisterFactory(type, "Bitmap@ Bitmap(File@)", KyrnFunction<&FactoryFile>());
  helper.RegisterFactory(type, "Bitmap@ Bitmap(int Width, int Height)", KyrnFunction<&FactorySize>());
  helper.RegisterReadOnlyProperty(type, "Width", "int", KyrnObjLast<&ScriptGetWidth>());
  helper.RegisterReadOnlyProperty(type, "Height", "int", KyrnObjLast<&ScriptGetHeight>());
  helper.RegisterMethod(type, "void Fill(Color color)", KyrnObjLast<&ScriptFill>());
  helper.RegisterMethod(type, "void Fill(float x, float y, float w, float h, Color color)",
                        KyrnObjLast<&ScriptFillRect>());
  helper.RegisterMethod(type, "Color GetPixel(int x, int y)", KyrnObjLast<&ScriptGetPixel>());
  helper.RegisterMethod(type, "void SaveToFile(File@ File)", KyrnObjLast<&ScriptSaveToFile>());
  helper.RegisterMethod(type, "void SaveToBlob(DataBlob@ Blob)", KyrnObjLast<&ScriptSaveToBlob>());
  helper.RegisterMethod(type, "void SetSource(Bitmap@ SourceBitmap)", KyrnObjLast<&ScriptSetSource>());
  helper.RegisterMethod(type, "void UpdateDestinations()", KyrnObjLast<&ScriptUpdateDestinations>());
  helper.RegisterCasts<TKyrnObject, TKyrnBitmap>("Object", type);
}

KYRN_GUI_REGISTRATION(kyrnGuiBitmap, 10, TKyrnBitmap::Register)
