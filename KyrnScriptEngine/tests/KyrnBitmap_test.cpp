// Bitmaps: the script members, the encoded round trips, and the source/destination links.
#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "KyrnBitmap.h"
#include "KyrnScriptMemory.h"
#include "core/KyrnScript.h"
#include "core/KyrnScriptTimeLimit.h"
#include "ScriptDataFixture.h"
#include "HangWatch.h"
#include "ResidentSize.h"
#include "ThreadWaits.h"

namespace {

using BitmapScript = ScriptDataTest;

TEST_F(BitmapScript, SizeFillAndPixelsFromAScript) {
  ASSERT_TRUE(Run(R"(
    void main() {
      Bitmap@ b = Bitmap(10, 20);
      Script.Print("size " + b.Width + " " + b.Height);
      b.Fill(ARGBToColor(0xFF102030));
      b.Fill(0, 0, 2, 2, ARGBToColor(0x80FF0000));
      Script.Print("pixels " + uint(b.GetPixel(0, 0)) + " " + uint(b.GetPixel(1, 1)) + " " +
                   uint(b.GetPixel(2, 2)) + " " + uint(b.GetPixel(9, 19)));
      Bitmap@ empty = Bitmap(0, 5);
      Bitmap@ huge = Bitmap(100000, 100000);
      Script.Print("invalid " + empty.Width + " " + empty.Height + " " + huge.Width);
      Object@ o = b;
      Bitmap@ back = cast<Bitmap>(o);
      Script.Print("cast " + (back is b) + " " + (cast<Bitmap>(null) is null));
    }
  )")) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"size 10 20",
                                    QString("pixels %1 %1 %2 %2").arg(0x80FF0000u).arg(0xFF102030u),
                                    "invalid 0 0 0", "cast true true"}))
      << LogText().toStdString();
}

TEST_F(BitmapScript, SourcesPublishOnlyWhenAsked) {
  ASSERT_TRUE(Run(R"(
    void main() {
      Bitmap@ s = Bitmap(4, 3);
      s.Fill(ARGBToColor(0xFF0000FF));
      Bitmap@ d = Bitmap(1, 1);
      d.SetSource(s);
      Script.Print("linked " + d.Width + "x" + d.Height + " " + uint(d.GetPixel(0, 0)));
      s.Fill(ARGBToColor(0xFF00FF00));
      Script.Print("before update " + d.Width + "x" + d.Height + " " + uint(d.GetPixel(0, 0)));
      s.UpdateDestinations();
      Script.Print("after update " + d.Width + "x" + d.Height + " " + uint(d.GetPixel(0, 0)));
      Bitmap@ other = Bitmap(2, 2);
      other.Fill(ARGBToColor(0xFFFF0000));
      d.SetSource(other);
      Script.Print("second source " + d.Width + "x" + d.Height + " " + uint(d.GetPixel(0, 0)));
      s.UpdateDestinations();
      Script.Print("first again " + d.Width + "x" + d.Height + " " + uint(d.GetPixel(0, 0)));
    }
  )")) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({QString("linked 4x3 %1").arg(0xFF0000FFu),
                                    QString("before update 4x3 %1").arg(0xFF0000FFu),
                                    QString("after update 4x3 %1").arg(0xFF00FF00u),
                                    QString("second source 2x2 %1").arg(0xFFFF0000u),
                                    QString("first again 4x3 %1").arg(0xFF00FF00u)}))
      << LogText().toStdString();
}

TEST_F(BitmapScript, SavedBytesDecodeToTheSamePicture) {
  ASSERT_TRUE(RunInPackage(R"(
    void main() {
      Bitmap@ b = Bitmap(7, 5);
      b.Fill(ARGBToColor(0xFF336699));
      b.Fill(1, 1, 1, 1, ARGBToColor(0xFFFFFFFF));
      File@ f = File();
      b.SaveToFile(f);
      Bitmap@ fromFile = Bitmap(f);
      Script.Print("file " + fromFile.Width + " " + fromFile.Height + " " + uint(fromFile.GetPixel(1, 1)) +
                   " " + uint(fromFile.GetPixel(0, 0)));
      b.SaveToFile(f);  // replaces the contents again

      DataBlob@ blob = File().SaveToBlob();
      uint64 start = blob.Position;
      b.SaveToBlob(blob);
      uint64 end = blob.Position;
      blob.Seek(start, SeekOrigin::Begin);
      Bitmap@ fromBlob = Bitmap(blob.ReadFileBinary());
      Script.Print("blob " + (end > start) + " " + (blob.Position == end) + " " + fromBlob.Width + " " +
                   fromBlob.Height + " " + uint(fromBlob.GetPixel(0, 0)));
    }
  )")) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({QString("file 7 5 %1 %2").arg(0xFFFFFFFFu).arg(0xFF336699u),
                                    QString("blob true true 7 5 %1").arg(0xFF336699u)}))
      << LogText().toStdString();
  // Nothing was written beside the script.
  EXPECT_EQ(QDir(m_package).entryList(QDir::Files), QStringList({"game.velscript"}));
}

TEST_F(BitmapScript, AnImageThatCannotBeLoadedGivesAnEmptyBitmapAndALogLine) {
  WriteBytes(m_package + "/broken.png", "not a picture");
  ASSERT_TRUE(RunInPackage(R"(
    void main() {
      Bitmap@ missing = Bitmap(Script.GetResource("missing.png"));
      Bitmap@ broken = Bitmap(Script.GetResource("broken.png"));
      Script.Print("sizes " + missing.Width + " " + missing.Height + " " + broken.Width);
    }
  )")) << LogText().toStdString();
  EXPECT_TRUE(Printed().contains("sizes 0 0 0")) << LogText().toStdString();
  EXPECT_TRUE(LogText().contains("Impossible to load image ")) << LogText().toStdString();
  EXPECT_EQ(LogText().count("Impossible to load image "), 2) << LogText().toStdString();
}

// ------------------------------------------------------------------ links, natively

class BitmapLinks : public ::testing::Test {
 protected:
  static std::unique_ptr<TKyrnBitmap> Make(int w, int h, uint32_t color) {
    auto b = std::make_unique<TKyrnBitmap>();
    b->SetSize(w, h);
    b->Fill(color);
    return b;
  }
};

TEST_F(BitmapLinks, ThePairLinkedTwiceIsUnlinkedWholeByEitherSide) {
  for (const bool destroySource : {true, false}) {
    SCOPED_TRACE(destroySource ? "source destroyed" : "destination destroyed");
    auto s = Make(3, 3, 0xFF0000FF);
    auto d = Make(1, 1, 0);
    d->SetSource(s.get());
    d->SetSource(s.get());
    EXPECT_EQ(s->DestinationCount(), 2u);
    EXPECT_EQ(d->SourceCount(), 2u);
    s->Fill(0xFF00FF00);
    s->UpdateDestinations();
    EXPECT_EQ(d->GetPixel(2, 2), 0xFF00FF00u);
    if (destroySource) {
      s.reset();
      EXPECT_EQ(d->SourceCount(), 0u);
      EXPECT_EQ(d->GetPixel(2, 2), 0xFF00FF00u) << "keeps the last copy";
    } else {
      d.reset();
      EXPECT_EQ(s->DestinationCount(), 0u);
      s->UpdateDestinations();  // must not reach the freed destination
    }
  }
}

// A link list takes out any of its links and keeps the others in link order, whatever was taken
// out of it before (from the front, the back or the middle, a pair linked twice).
TEST(BitmapLinkList, TakesOutAnyLinkAndKeepsTheOrder) {
  std::vector<std::unique_ptr<TKyrnBitmap>> made;
  for (int i = 0; i < 6; ++i) made.push_back(std::make_unique<TKyrnBitmap>());
  TKyrnBitmap* const a = made[0].get();
  TKyrnBitmap* const b = made[1].get();
  TKyrnBitmap* const c = made[2].get();
  TKyrnBitmap* const d = made[3].get();
  TKyrnBitmap* const e = made[4].get();
  TKyrnBitmap* const source = made[5].get();
  using Links = std::vector<TKyrnBitmap*>;
  struct Case {
    const char* what;
    std::vector<int> removed;  // places in the list as first made: a b c a d e
    Links left;
  };
  const Case cases[] = {
      {"the front", {0}, {b, c, a, d, e}},
      {"the back", {5}, {a, b, c, a, d}},
      {"a twice linked one, the later first, then the other", {3, 0}, {b, c, d, e}},
      {"the middle", {2}, {a, b, a, d, e}},
      {"the front again and again", {0, 1, 2, 3}, {d, e}},
      {"all, out of order", {5, 4, 3, 2, 1, 0}, {}},
      {"all, spread", {2, 4, 0, 5, 1, 3}, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    TKyrnBitmapLinkList links(TKyrnBitmapLink::InSource);
    std::vector<std::unique_ptr<TKyrnBitmapLink>> held;
    for (TKyrnBitmap* bitmap : {a, b, c, a, d, e}) {
      held.push_back(std::make_unique<TKyrnBitmapLink>(source, bitmap));
      links.Append(held.back().get());
    }
    for (const int place : test.removed) links.Remove(held[size_t(place)].get());
    EXPECT_EQ(Links(links.begin(), links.end()), test.left);
    EXPECT_EQ(links.size(), test.left.size());
    auto extra = std::make_unique<TKyrnBitmapLink>(source, b);
    links.Append(extra.get());
    EXPECT_EQ(links.Last(), extra.get());
    links.Remove(extra.get());
    EXPECT_EQ(Links(links.begin(), links.end()), test.left);
    EXPECT_EQ(links.Last() == nullptr, test.left.empty());
  }
}

TEST_F(BitmapLinks, DestroyingOneSourceLeavesTheOtherWorking) {
  auto first = Make(2, 2, 0xFF111111);
  auto second = Make(5, 4, 0xFF222222);
  auto d = Make(1, 1, 0);
  d->SetSource(first.get());
  d->SetSource(second.get());
  EXPECT_EQ(d->Width(), 5);
  first.reset();
  second->Fill(0xFF333333);
  second->UpdateDestinations();
  EXPECT_EQ(d->GetPixel(4, 3), 0xFF333333u);
  EXPECT_EQ(d->SourceCount(), 1u);
}

// Links made and undone on one thread while another publishes: every change of a link list
// holds both bitmaps' locks, so the publisher never walks a list that is being changed and
// never copies into a destination that is going away; and the copies each new link makes at
// once never write a destination the publisher is writing.
TEST_F(BitmapLinks, LinksChangeWhileAnotherThreadPublishes) {
  auto source = Make(2, 2, 0xFF445566);
  std::atomic<bool> stop{false};
  std::thread publisher([&] {
    while (!stop) source->UpdateDestinations();
  });
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::unique_ptr<TKyrnBitmap>> destinations;
    for (int i = 0; i < 16; ++i) {
      destinations.push_back(Make(1, 1, 0));
      destinations.back()->SetSource(source.get());
    }
    // Every other one first, the rest with the vector.
    for (size_t i = 0; i < destinations.size(); i += 2) destinations[i].reset();
  }
  stop = true;
  publisher.join();
  EXPECT_EQ(source->DestinationCount(), 0u);
  auto last = Make(1, 1, 0);
  last->SetSource(source.get());
  EXPECT_EQ(last->GetPixel(1, 1), 0xFF445566u);
}

// Two threads publish into one destination at once. The second finds the first inside the
// destination's listener (which waits here for the second's update to return, as script code
// may wait for anything) and leaves its picture to it instead of writing the destination too
// or waiting; the first takes that picture once its listener is done. The destination's pixels
// and listener are never used by both threads at once.
TEST_F(BitmapLinks, APublisherLeavesItsPictureToTheThreadCopyingIntoTheDestination) {
  const HangWatch watch("a publisher waiting for another thread's copy", std::chrono::seconds(60));
  auto source = Make(2, 2, 0xFF111111);
  auto destination = Make(1, 1, 0);
  destination->SetSource(source.get());
  const std::thread::id testThread = std::this_thread::get_id();
  std::atomic<int> inside{0}, calls{0}, callsOnTestThread{0};
  std::atomic<bool> overlapped{false}, first{true};
  std::promise<void> copying, published;
  const std::shared_future<void> publishedDone = published.get_future().share();
  TKyrnBitmapChangeHook hook = destination->OnChange([&] {
    if (inside.fetch_add(1) > 0) overlapped = true;
    ++calls;
    if (std::this_thread::get_id() == testThread) ++callsOnTestThread;
    if (first.exchange(false)) {
      copying.set_value();
      publishedDone.wait();
    }
    --inside;
  });
  std::thread publisher([&] { source->UpdateDestinations(); });
  copying.get_future().wait();
  source->Fill(0xFF222222);
  source->UpdateDestinations();
  published.set_value();
  publisher.join();
  EXPECT_FALSE(overlapped) << "both threads wrote the destination at once";
  EXPECT_EQ(callsOnTestThread, 0);
  EXPECT_EQ(calls, 2) << "the copying thread takes the picture left to it";
  EXPECT_EQ(destination->GetPixel(1, 1), 0xFF222222u);
}

// A copy into a destination runs code that may come back to the source on the same thread: the
// destination's change listener (a control laying itself out, raising script code) updates the
// source's destinations again, links another bitmap or frees the destination. Nothing is locked
// meanwhile, and a destination freed by an earlier one's listener is skipped.
TEST_F(BitmapLinks, AListenerOfADestinationMayUpdateLinkAndFreeAgain) {
  const HangWatch watch("an update whose listener updates again", std::chrono::seconds(60));
  auto source = Make(3, 2, 0xFF112233);
  auto first = Make(1, 1, 0);
  auto second = Make(1, 1, 0);
  first->SetSource(source.get());
  second->SetSource(source.get());
  int nested = 0;
  std::unique_ptr<TKyrnBitmap> linked;
  TKyrnBitmapChangeHook hook = first->OnChange([&] {
    if (++nested > 1) return;
    source->UpdateDestinations();
    linked = Make(1, 1, 0);
    linked->SetSource(source.get());
    second.reset();
  });
  source->Fill(0xFF445566);
  source->UpdateDestinations();
  EXPECT_GE(nested, 2);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(first->GetPixel(2, 1), 0xFF445566u);
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->GetPixel(2, 1), 0xFF445566u);
  EXPECT_EQ(source->DestinationCount(), 2u);
}

// A host whose budget a script fills quickly.
class BitmapBudgetScript : public ScriptDataTest {
 protected:
  void SetUp() override {
    TKyrnScriptMemory::SetBudgetOfNewHosts(size_t(64) << 20);
    ScriptDataTest::SetUp();
    TKyrnScriptMemory::SetBudgetOfNewHosts(kKyrnScriptBudgetBytes);
  }
};

// The destination's copy is charged to the script; at the budget the charge collects the
// script's garbage first, and that garbage held the last handle to the very destination being
// copied into. The destination goes only once its copy is made, and nothing of the source is
// locked meanwhile (its unlinking takes the source's lock). The 4 MiB pictures and 48 MiB of
// garbage leave less room than one more picture under the 64 MiB budget.
TEST_F(BitmapBudgetScript, TheCollectionOfACopysChargeMayFreeTheDestination) {
  const HangWatch watch("an update whose charge collects its destination", std::chrono::seconds(60));
  ASSERT_TRUE(Run(R"(
    class Garbage {
      Garbage@ Self;
      Bitmap@ Kept;
      array<uint8> A, B, C, D;
    }
    void Leave(Bitmap@ destination) {
      Garbage g;
      @g.Self = g;
      @g.Kept = destination;
      g.A.resize(12 << 20);
      g.B.resize(12 << 20);
      g.C.resize(12 << 20);
      g.D.resize(12 << 20);
    }
    void main() {
      Bitmap@ source = Bitmap(1024, 1024);
      source.Fill(ARGBToColor(0xFF0000FF));
      Bitmap@ dropped = Bitmap(1, 1);
      Bitmap@ kept = Bitmap(1, 1);
      dropped.SetSource(source);
      kept.SetSource(source);
      Leave(dropped);
      @dropped = null;
      source.Fill(ARGBToColor(0xFF00FF00));
      source.UpdateDestinations();
      Script.Print("kept " + kept.Width + " " + uint(kept.GetPixel(1023, 1023)));
    }
  )")) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({QString("kept 1024 %1").arg(0xFF00FF00u)})) << LogText().toStdString();
}

// What the running script's memory account holds, for a script to read.
uint64_t ScriptMemoryUsed(TKyrnObject*) {
  return uint64_t(TKyrnScriptMemory::Used(TKyrnScript::Active()->MemoryAccount()));
}

// Each link of a source to a destination is charged to the script while it lasts: the charge
// comes with the link and goes with it, when either end goes.
TEST_F(BitmapScript, EachLinkIsChargedWhileItLasts) {
  m_instance->RegisterMethod("ScriptInstance", "uint64 MemoryUsed()", KyrnObjLast<&ScriptMemoryUsed>());
  ASSERT_TRUE(Run(R"(
    const int Links = 20000;
    array<Bitmap@> sources;
    void Make() { for (int i = 0; i < Links; ++i) sources.insertLast(Bitmap(1, 1)); }
    void Link(Bitmap@ d) { for (int i = 0; i < Links; ++i) d.SetSource(sources[i]); }
    void Report(const string &in what, uint64 bytes) { Script.Print(what + " " + int64(bytes) / Links); }
    void main() {
      Bitmap@ d = Bitmap(1, 1);
      Make();
      uint64 made = Script.MemoryUsed();
      sources.resize(0);
      uint64 plainDrop = made - Script.MemoryUsed();  // what the sources themselves give back
      Make();
      made = Script.MemoryUsed();
      Link(d);
      uint64 linked = Script.MemoryUsed();
      Report("linked", linked - made);
      sources.resize(0);
      Report("sources gone", linked - Script.MemoryUsed() - plainDrop);
      Make();
      Link(d);
      linked = Script.MemoryUsed();
      @d = null;
      Report("destination gone", linked - Script.MemoryUsed());
    }
  )")) << LogText().toStdString();
  const QStringList printed = Printed();
  ASSERT_EQ(printed.size(), 3) << LogText().toStdString();
  for (const QString& line : printed) {
    SCOPED_TRACE(line.toStdString());
    EXPECT_GE(line.section(' ', -1).toInt(), int(TKyrnBitmapLink::kHeldBytes));
  }
}

// Sizes beyond a video frame's side, or beyond the pixel memory limit, give an empty bitmap
// through every way a size comes in.
TEST(BitmapSize, SidesAboveTheFrameLimitGiveAnEmptyBitmap) {
  const struct {
    int width, height;
    bool valid;
  } cases[] = {{8192, 1, true}, {1, 8192, true}, {8193, 1, false}, {1, 8193, false},
               {16384, 1, false}, {0, 1, false}, {1, -1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const int width = c.valid ? c.width : 0;
    EXPECT_EQ(TKyrnBitmapInstance::IsValidSize(c.width, c.height), c.valid);
    TKyrnBitmap sized;
    sized.SetSize(c.width, c.height);
    EXPECT_EQ(sized.Width(), width);
    if (c.width < 1 || c.height < 1) continue;
    QImage picture(c.width, c.height, QImage::Format_RGB32);
    picture.fill(Qt::green);
    TKyrnBitmap fromImage;
    fromImage.SetImage(picture);
    EXPECT_EQ(fromImage.Width(), width);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    TKyrnBitmap decoded;
    EXPECT_EQ(decoded.LoadFromData(png), c.valid);
    EXPECT_EQ(decoded.Width(), width);
  }
}

// A bitmap of the largest size is made without touching its 256 MiB of pixels (filling them with
// zeros at once held the UI thread for seconds on a busy machine): the pages are zeroed by the
// system as they are first written. Counted by the process's resident size, not timed. The
// pixels still read transparent black, writes stay in the bitmap, and a copy keeps its own.
TEST(BitmapSize, ALargeBitmapTouchesOnlyThePixelsDrawnOn) {
  TKyrnBitmap large;
  const int64_t before = KyrnStatusKiB("VmRSS");
  large.SetSize(8192, 8192);
  large.Fill(0, 0, 16, 16, 0xFF123456u);
  const int64_t grownMiB = (KyrnStatusKiB("VmRSS") - before) / 1024;
  if (kKyrnResidentSizeMeaningful) {
    EXPECT_LT(grownMiB, 32) << "the whole picture was written";
  }
  ASSERT_EQ(large.Width(), 8192);
  EXPECT_EQ(large.GetPixel(8191, 8191), 0u);
  EXPECT_EQ(large.GetPixel(4000, 7), 0u);
  EXPECT_EQ(large.GetPixel(15, 15), 0xFF123456u);

  TKyrnBitmap copy;
  copy.Assign(large);
  large.Fill(0xFF00FF00u);
  EXPECT_EQ(copy.GetPixel(15, 15), 0xFF123456u);
  EXPECT_EQ(copy.GetPixel(8191, 8191), 0u);
  EXPECT_EQ(large.GetPixel(8191, 8191), 0xFF00FF00u);
  large.SetSize(1, 1);
  EXPECT_EQ(copy.GetPixel(8191, 0), 0u);
}

// An opaque picture decodes without alpha and is converted where it lies: decoding one of
// 4096 x 4096 (64 MiB) made and wrote a second picture of its size for the conversion. Counted
// by the peak of the process's resident size over the decoding, not timed.
TEST(BitmapSize, ADecodedPictureIsConvertedWithoutASecondCopy) {
  QImage opaque(4096, 4096, QImage::Format_RGB32);
  opaque.fill(0xFF336699u);
  QByteArray file;
  QBuffer buffer(&file);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(opaque.save(&buffer, "BMP"));
  opaque = QImage();
  TKyrnBitmap decoded;
  // The peak is counted from here (writing 5 to clear_refs sets it to what is resident now).
  const bool peakReset = bool(std::ofstream("/proc/self/clear_refs") << "5");
  const int64_t before = KyrnStatusKiB("VmRSS");
  ASSERT_TRUE(decoded.LoadFromData(file));
  const int64_t peakMiB = (KyrnStatusKiB("VmHWM") - before) / 1024;
  EXPECT_EQ(decoded.Image().format(), QImage::Format_ARGB32);
  EXPECT_EQ(decoded.GetPixel(4095, 4095), 0xFF336699u);
  if (kKyrnResidentSizeMeaningful && peakReset) {
    EXPECT_LT(peakMiB, 96) << "a second picture was made";
  }
}

// The bytes of a picture that bring a close request (as from another thread) at their read
// number `closeAt`, counting the reads asked of them after it.
class ClosingPictureBytes : public QBuffer {
 public:
  ClosingPictureBytes(const QByteArray& bytes, int closeAt) : m_closeAt(closeAt) {
    setData(bytes);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  int readsAfterClose = 0;

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (m_reads > m_closeAt) ++readsAfterClose;
    if (++m_reads == m_closeAt) KyrnEndRunningScriptCalls();
    return QBuffer::readData(data, maxSize);
  }

 private:
  const int m_closeAt;
  int m_reads = 0;
};

// A picture decoded in a script call reads its bytes on the call's clock: a call that ends
// meanwhile cuts the decode at its next read and leaves the bitmap empty (also where the
// decoder would make a picture of what it read); outside a call, or without an end, it loads.
TEST(BitmapDecode, ACallThatEndsCutsTheDecodeAtItsNextRead) {
  QImage noise(1024, 1024, QImage::Format_RGB32);
  uint32_t state = 12345;
  for (int y = 0; y < noise.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) row[x] = 0xFF000000u | ((state = state * 1664525u + 1013904223u) >> 8);
  }
  const auto encoded = [&](const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(noise.save(&buffer, format));
    return bytes;
  };
  const QByteArray png = encoded("PNG"), jpeg = encoded("JPEG");
  const struct {
    const char* name;
    const QByteArray& bytes;
    bool inCall;
    int closeAt;  // 0: no close request
    bool loads;
  } cases[] = {
      {"PNG, ended", png, true, 3, false},     {"JPEG, ended", jpeg, true, 3, false},
      {"PNG, not ended", png, true, 0, true},  {"JPEG, not ended", jpeg, true, 0, true},
      {"PNG, outside a call", png, false, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<TKyrnScriptCallTime> call;
    if (c.inCall) call.emplace();
    ClosingPictureBytes bytes(c.bytes, c.closeAt);
    TKyrnBitmap bitmap;
    EXPECT_EQ(bitmap.LoadFromStream(bytes), c.loads);
    EXPECT_EQ(bitmap.Width(), c.loads ? 1024 : 0);
    if (!c.loads) {
      EXPECT_EQ(bytes.readsAfterClose, 0);
    }
  }
}

TEST_F(BitmapLinks, PixelsOutsideTheBitmapReadAsZero) {
  auto b = Make(2, 2, 0xFFABCDEF);
  EXPECT_EQ(b->GetPixel(1, 1), 0xFFABCDEFu);
  for (const auto& [x, y] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}}) EXPECT_EQ(b->GetPixel(x, y), 0u);
}

// ---- change hooks ------------------------------------------------------------------------------

struct ChangeCase {
  const char* name;
  std::function<void(TKyrnBitmap& watched, TKyrnBitmap& other)> change;
  int notices;  // how often the watched bitmap reports a change
};

QByteArray PngOf(int w, int h) {
  QImage picture(w, h, QImage::Format_RGB32);
  picture.fill(Qt::green);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return png;
}

TEST(BitmapChangeHook, EveryContentChangeNotifiesOnceAndReadsNever) {
  const ChangeCase cases[] = {
      {"SetSize", [](TKyrnBitmap& b, TKyrnBitmap&) { b.SetSize(3, 3); }, 1},
      {"SetSize invalid", [](TKyrnBitmap& b, TKyrnBitmap&) { b.SetSize(0, 3); }, 1},
      {"SetImage", [](TKyrnBitmap& b, TKyrnBitmap&) { b.SetImage(QImage(2, 2, QImage::Format_RGB32)); }, 1},
      {"LoadFromData", [](TKyrnBitmap& b, TKyrnBitmap&) { b.LoadFromData(PngOf(4, 2)); }, 1},
      {"LoadFromData garbage", [](TKyrnBitmap& b, TKyrnBitmap&) { b.LoadFromData("garbage"); }, 1},
      {"Assign", [](TKyrnBitmap& b, TKyrnBitmap& o) { b.Assign(o); }, 1},
      {"Fill", [](TKyrnBitmap& b, TKyrnBitmap&) { b.Fill(0xFF00FF00u); }, 1},
      {"Fill rectangle", [](TKyrnBitmap& b, TKyrnBitmap&) { b.Fill(0, 0, 1, 1, 0xFF00FF00u); }, 1},
      {"SetSource copies at once", [](TKyrnBitmap& b, TKyrnBitmap& o) { b.SetSource(&o); }, 1},
      {"update from a source",
       [](TKyrnBitmap& b, TKyrnBitmap& o) {
         b.SetSource(&o);
         o.Fill(0xFF0000FFu);
         o.UpdateDestinations();
       },
       2},
      {"publishing to others", [](TKyrnBitmap& b, TKyrnBitmap& o) { o.SetSource(&b); b.UpdateDestinations(); }, 0},
      {"reads", [](TKyrnBitmap& b, TKyrnBitmap&) { (void)b.GetPixel(0, 0); (void)b.Encode(); }, 0},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TKyrnBitmap watched;
    watched.SetSize(2, 2);
    TKyrnBitmap other;
    other.SetSize(5, 1);
    other.Fill(0xFFFF0000u);
    int notices = 0;
    QSize seen;
    const TKyrnBitmapChangeHook hook = watched.OnChange([&] {
      ++notices;
      seen = watched.Image().size();  // the change is complete when the listener runs
    });
    c.change(watched, other);
    EXPECT_EQ(notices, c.notices);
    if (notices > 0) {
      EXPECT_EQ(seen, watched.Image().size());
    }
  }
}

TEST(BitmapChangeHook, EitherSideMayGoFirst) {
  int calls = 0;
  TKyrnBitmapChangeHook hook;
  {
    TKyrnBitmap bitmap;
    hook = bitmap.OnChange([&] { ++calls; });
    EXPECT_TRUE(hook.IsConnected());
    bitmap.SetSize(1, 1);
  }
  EXPECT_FALSE(hook.IsConnected());
  hook.Reset();  // the bitmap is gone: nothing to reach
  EXPECT_EQ(calls, 1);

  TKyrnBitmap bitmap;
  {
    const TKyrnBitmapChangeHook scoped = bitmap.OnChange([&] { ++calls; });
    EXPECT_EQ(bitmap.ChangeHookCount(), 1u);
  }
  EXPECT_EQ(bitmap.ChangeHookCount(), 0u);
  bitmap.SetSize(2, 2);
  EXPECT_EQ(calls, 1);
}

TEST(BitmapChangeHook, ListenersMayResetRegistrationsDuringANotice) {
  TKyrnBitmap bitmap;
  std::vector<std::string> order;
  TKyrnBitmapChangeHook first;
  TKyrnBitmapChangeHook second;
  first = bitmap.OnChange([&] {
    order.push_back("first");
    first.Reset();   // itself: runs to its end
    second.Reset();  // a later one: not called any more
    order.push_back("first done");
  });
  second = bitmap.OnChange([&] { order.push_back("second"); });
  const TKyrnBitmapChangeHook third = bitmap.OnChange([&] { order.push_back("third"); });
  bitmap.SetSize(1, 1);
  bitmap.SetSize(2, 1);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "first done", "third", "third"}));
  EXPECT_EQ(bitmap.ChangeHookCount(), 1u);
}

// The resetter is seen waiting (or, the fault, past Reset) before the listener is let go, and
// the listener's last step reads whether Reset has returned: it must come before that return.
TEST(BitmapChangeHook, ResetWaitsForAListenerRunningOnAnotherThread) {
  TKyrnBitmap bitmap;
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<int> calls{0};
  std::atomic<bool> resetDone{false};
  std::atomic<bool> resetDoneWhileRunning{false};
  TKyrnBitmapChangeHook hook = bitmap.OnChange([&] {
    ++calls;
    entered = true;
    while (!release) std::this_thread::yield();
    resetDoneWhileRunning = resetDone.load();
  });
  std::thread changer([&] { bitmap.SetSize(4, 4); });
  while (!entered) std::this_thread::yield();
  std::atomic<pid_t> resetterId{0};
  std::thread resetter([&] {
    resetterId = SystemThreadId();
    hook.Reset();
    resetDone = true;
  });
  EXPECT_TRUE(WaitUntilBlockedOrPassed(resetterId, [&] { return resetDone.load(); }));
  EXPECT_FALSE(resetDone) << "Reset returned while the listener was still running";
  release = true;
  changer.join();
  resetter.join();
  EXPECT_FALSE(resetDoneWhileRunning) << "Reset returned while the listener was still running";
  EXPECT_TRUE(resetDone);
  bitmap.SetSize(1, 1);
  EXPECT_EQ(calls, 1);
}

TEST(BitmapInstance, CreateAndDestroyForTheClient) {
  TKyrnBitmapInstance* bitmap = TKyrnBitmapInstance::Create();
  ASSERT_NE(dynamic_cast<TKyrnBitmap*>(bitmap), nullptr);
  EXPECT_EQ(bitmap->Width(), 0);
  EXPECT_EQ(bitmap->Height(), 0);
  QImage picture(3, 2, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  buffer.close();
  buffer.open(QIODevice::ReadOnly);
  EXPECT_TRUE(bitmap->LoadFromStream(buffer));
  EXPECT_EQ(bitmap->Width(), 3);
  EXPECT_FALSE(bitmap->LoadFromData("garbage"));
  EXPECT_EQ(bitmap->Width(), 0);
  TKyrnBitmapInstance::Destroy(bitmap);
  TKyrnBitmapInstance::Destroy(nullptr);
}

}  // namespace
