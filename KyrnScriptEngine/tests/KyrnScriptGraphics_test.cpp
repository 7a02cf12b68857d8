// The graphic composer as scripts use it: each object kind in the rendered bitmap and under
// hit tests, the change notices with Lock/Unlock, saving and loading, and the arguments a
// script may get wrong (null, another composer's object, an object already deleted).
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <string>

#include "KyrnBitmap.h"
#include "KyrnScriptGraphics.h"
#include "ScriptDataFixture.h"
#include "CasePrinting.h"

namespace {

class ComposerScript : public ScriptDataTest {
 protected:
  void TearDown() override {
    // A composer deletes its objects and its bitmap: free composers before the base frees
    // whatever else the scripts made.
    DeleteNewObjectsOf<TKyrnGraphicComposer>(m_before);
    ScriptDataTest::TearDown();
  }

  // Runs the body inside main, with a 100 x 60 composer `g` drawing a red fill and no line,
  // and the helpers P (a pixel as hex) and H (the hit test against an object).
  bool RunWithComposer(const std::string& body) {
    return Run(R"(
      string P(Bitmap@ b, int x, int y) { return formatUInt(uint(b.GetPixel(x, y)), '0H', 8); }
      string H(GraphicComposer@ g, int x, int y, GraphicObject@ o) {
        GraphicObject@ hit = g.HitTest(x, y);
        return hit is null ? 'none' : (hit is o ? 'same' : 'other');
      }
      void main() {
        GraphicComposer@ g = GraphicComposer();
        g.SetSize(100, 60);
        g.LineColor = ARGBToColor(0x00000000);
        g.FillColor = ARGBToColor(0xFFFF0000);
    )" + body + "\n}\n");
  }
};

// ---- each kind ---------------------------------------------------------------------------------

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct KindRow {
  const char* name;
  const char* create;  // makes GraphicObject@ o
  const char* expected;  // what the checks print
};

void PrintTo(const KindRow& row, std::ostream* out) { *out << row.name; }

// Each row prints: flags, the pixel inside and outside, the hit test inside and outside.
const KindRow kKinds[] = {
    {"Ellipse", "GraphicObject@ o = g.CreateEllipse(10, 20, 50, 40); int ix = 30, iy = 30, ox = 12, oy = 22;",
     "3 FFFF0000 00000000 same none"},
    {"Polygon",
     "GraphicObject@ o = g.CreatePolygon(); o.AddPoint(10, 10); o.AddPoint(60, 10); o.AddPoint(10, 50);"
     "int ix = 15, iy = 15, ox = 55, oy = 45;",
     "3 FFFF0000 00000000 same none"},
    {"Polyline",
     "GraphicObject@ o = g.CreatePolyline(); o.LineColor = ARGBToColor(0xFF0000FF); o.LineWidth = 4;"
     "o.AddPoint(10, 30); o.AddPoint(90, 30); int ix = 50, iy = 30, ox = 50, oy = 40;",
     "1 FF0000FF 00000000 same none"},
    {"Bitmap",
     "Bitmap@ b = Bitmap(4, 2); b.Fill(ARGBToColor(0xFF00FF00)); GraphicObject@ o = g.CreateBitmap(b);"
     "o.TranslateX = 20; o.TranslateY = 30; int ix = 22, iy = 31, ox = 24, oy = 31;",
     "4 FF00FF00 00000000 same none"},
};

class ComposerKinds : public ComposerScript, public testing::WithParamInterface<KindRow> {};

TEST_P(ComposerKinds, RendersIntoItsBitmapAndIsFoundByHitTest) {
  ASSERT_TRUE(RunWithComposer(std::string(GetParam().create) + R"(
      Bitmap@ shown = g.GetBitmap(false);
      Script.Print(int(o.Flags) + ' ' + P(shown, ix, iy) + ' ' + P(shown, ox, oy) + ' ' +
                   H(g, ix, iy, o) + ' ' + H(g, ox, oy, o));)"))
      << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({GetParam().expected})) << LogText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(EachKind, ComposerKinds, testing::ValuesIn(kKinds),
                         kyrn_testing::CaseName());

TEST_F(ComposerScript, TheBitmapShowsTheCanvasAsOfTheLastGetBitmap) {
  ASSERT_TRUE(RunWithComposer(R"(
      Bitmap@ shown = g.GetBitmap(false);
      GraphicObject@ e = g.CreateEllipse(0, 0, 100, 60);
      Script.Print('before ' + P(shown, 50, 30) + ' ' + shown.Width + 'x' + shown.Height);
      Script.Print('same bitmap ' + (g.GetBitmap(true) is shown) + ' ' + P(shown, 50, 30));
      e.RotateAngle = 90; e.ScaleX = 0.5; e.Highlight(true);
      Script.Print('props ' + e.RotateAngle + ' ' + e.ScaleX + ' ' + e.ScaleY);
      g.SetSize(200, 100);
      Script.Print('size ' + g.InternalWidth + 'x' + g.InternalHeight + ' ' + g.GetBitmap(false).Width + 'x' +
                   g.GetBitmap(false).Height);
      g.SetSize(100000, 10);
      Script.Print('refused ' + g.InternalWidth + 'x' + g.InternalHeight + ' ' + shown.Width);)"))
      << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"before 00000000 100x60", "same bitmap true FFFF0000", "props 90 0.5 1",
                                    "size 200x100 200x100", "refused 200x100 200"}))
      << LogText().toStdString();
}

TEST_F(ComposerScript, DeletingOneObjectLeavesTheOthersInTheirOrder) {
  ASSERT_TRUE(RunWithComposer(R"(
      GraphicObject@ a = g.CreateEllipse(0, 0, 100, 60);
      GraphicObject@ b = g.CreatePolygon(); b.AddPoint(0, 0); b.AddPoint(100, 0); b.AddPoint(0, 60);
      GraphicObject@ c = g.CreateEllipse(20, 10, 80, 50);
      g.DeleteObject(c);
      Script.Print('' + g.ObjectCount + ' ' + H(g, 30, 15, b) + ' ' + H(g, 80, 50, a));
      g.DeleteObject(a);
      Script.Print('' + g.ObjectCount + ' ' + H(g, 10, 10, b) + ' ' + H(g, 80, 50, b) + ' ' + b.PointCount);)"))
      << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"2 same same", "1 same none 3"})) << LogText().toStdString();
}

// GetBitmap of 100,000 ellipses over the whole canvas ran to the call's time limit, each cheap
// enough alone. The rendering is cut where the work one rendering may do ends: the objects
// before that are drawn (the middle shows the last of them), the call goes on, and the log says
// once for the composer how many were left out. Decided by what was drawn and said, not by time.
TEST_F(ComposerScript, ADrawingPastTheWorkOfOneRenderingIsCutAndSaidOnce) {
  ASSERT_TRUE(RunWithComposer(R"(
      g.SetSize(1000, 1000);
      g.Lock();
      for (uint i = 1; i <= 100000; ++i) g.CreateEllipse(0, 0, 1000, 1000).FillColor = ARGBToColor(0xFF000000 + i);
      g.Unlock();
      string middle = P(g.GetBitmap(false), 500, 500);
      Script.Print(middle == '00000000' ? 'nothing drawn' : middle == 'FF0186A0' ? 'all drawn' : 'cut');
      Script.Print('again ' + (P(g.GetBitmap(false), 500, 500) == middle));)"))
      << LogText().toStdString();
  QStringList printed = Printed();
  EXPECT_EQ(printed.filter(QRegularExpression("^The drawing of a GraphicComposer is more work than one rendering may "
                                              "do: \\d+ of its 100000 objects were left out of its bitmap$"))
                .size(),
            1)
      << LogText().toStdString();
  printed.removeIf([](const QString& line) { return line.startsWith("The drawing"); });
  EXPECT_EQ(printed, QStringList({"cut", "again true"})) << LogText().toStdString();
}

// ---- change notices ----------------------------------------------------------------------------

TEST_F(ComposerScript, ChangesNotifyUnlessLockedAndUnlockNotifiesOnce) {
  ASSERT_TRUE(Run(R"(
    int notices = 0;
    GraphicComposer@ seen;
    void Changed(Object@ caller) { ++notices; @seen = cast<GraphicComposer>(caller); }
    int Count() { int n = notices; notices = 0; return n; }
    void main() {
      GraphicComposer@ g = GraphicComposer();
      @g.OnChange = @Changed;
      g.SetSize(50, 50);
      Script.Print('size ' + Count() + ' ' + (seen is g));
      GraphicObject@ o = g.CreatePolyline();
      o.AddPoint(1, 1); o.AddPoint(5, 5); o.UpdatePoint(0, 2, 2); o.DeletePoint(1); o.Highlight(true);
      o.LineColor = ARGBToColor(0xFF00FF00); o.LineWidth = 3; o.TranslateX = 4;
      Script.Print('object ' + Count());
      g.LineColor = ARGBToColor(0xFF00FF00); g.LineWidth = 2; g.FillColor = ARGBToColor(0xFF0000FF);
      Script.Print('current settings ' + Count() + ' ' + g.LineWidth);
      g.Lock();
      o.AddPoint(3, 3); o.ScaleY = 2; g.CreatePolygon(); g.CreateEllipse(0, 0, 5, 5);
      Script.Print('locked ' + Count());
      g.Unlock();
      Script.Print('unlocked ' + Count());
      g.Lock(); g.Unlock();
      Script.Print('unlock without changes ' + Count());
      g.Clear();
      Script.Print('clear ' + Count() + ' ' + g.ObjectCount);
      g.CreatePolyline(); g.CreatePolyline(); g.Lock(); Count();
      g.Clear();
      Script.Print('clear locked ' + Count() + ' ' + g.ObjectCount);
      g.CreatePolyline();
      Script.Print('unlocked after clear ' + Count());
      @g.OnChange = null;
      g.CreatePolyline();
      Script.Print('no handler ' + Count() + ' ' + (g.OnChange is null));
    }
  )")) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"size 1 true", "object 9", "current settings 0 2", "locked 0", "unlocked 1",
                                    "unlock without changes 1", "clear 1 0", "clear locked 1 0",
                                    "unlocked after clear 1", "no handler 0 true"}))
      << LogText().toStdString();
}

// A handler that drops the script's last handle to its composer, from inside each native that
// raises it, and then has the collector step through everything it holds: the composer is held
// while the native runs (the handler's Caller still names it), and the collection after it
// frees it.
struct DroppedByItsHandlerRow {
  const char* name;
  const char* call;  // on g_composer, or on its polyline `o` of two points
};

void PrintTo(const DroppedByItsHandlerRow& row, std::ostream* out) { *out << row.name; }

const DroppedByItsHandlerRow kDroppedByItsHandler[] = {
    {"SetSize", "g_composer.SetSize(40, 30);"},
    {"CreatePolyline", "g_composer.CreatePolyline();"},
    {"CreatePolygon", "g_composer.CreatePolygon();"},
    {"CreateEllipse", "g_composer.CreateEllipse(1, 1, 9, 9);"},
    {"CreateBitmap", "Bitmap@ b = Bitmap(2, 2); g_composer.CreateBitmap(b);"},
    {"DeleteObject", "g_composer.DeleteObject(o);"},
    {"Clear", "g_composer.Clear();"},
    {"Unlock", "g_composer.Lock(); g_composer.Unlock();"},
    {"LoadFromBlob",
     "DataBlob@ saved = g_composer.SaveToBlob(); saved.Seek(0, SeekOrigin::Begin); g_composer.LoadFromBlob(saved);"},
    {"LoadFromARefusedBlob",
     "DataBlob@ junk = g_composer.SaveToBlob(); junk.WriteInt(12345); junk.Seek(0, SeekOrigin::Begin);"
     "g_composer.LoadFromBlob(junk);"},
    {"AddPoint", "o.AddPoint(3, 3);"},
    {"UpdatePoint", "o.UpdatePoint(0, 3, 3);"},
    {"DeletePoint", "o.DeletePoint(1);"},
    {"Highlight", "o.Highlight(true);"},
    {"LineColor", "o.LineColor = ARGBToColor(0xFF00FF00);"},
    {"LineWidth", "o.LineWidth = 3;"},
    {"FillColor", "o.FillColor = ARGBToColor(0xFF00FF00);"},
    {"TranslateX", "o.TranslateX = 3;"},
    {"TranslateY", "o.TranslateY = 3;"},
    {"ScaleX", "o.ScaleX = 2;"},
    {"ScaleY", "o.ScaleY = 2;"},
    {"RotateAngle", "o.RotateAngle = 30;"},
};

class ComposerDroppedByItsHandler : public ComposerScript,
                                    public testing::WithParamInterface<DroppedByItsHandlerRow> {
 protected:
  static int LiveComposers() {
    int count = 0;
    for (const void* address : TKyrnLiveObjects::Snapshot()) {
      if (KyrnLiveObject<TKyrnGraphicComposer>(address) != nullptr) ++count;
    }
    return count;
  }
};

TEST_P(ComposerDroppedByItsHandler, IsHeldUntilTheNativeReturns) {
  const int before = LiveComposers();
  ASSERT_TRUE(Run(std::string(R"(
    GraphicComposer@ g_composer;
    class Link { Link@ next; }
    // The collector takes steps as it is given new objects: this many take it through all.
    void Collect() { for (int i = 0; i < 20000; ++i) { Link l; @l.next = l; } }
    void Changed(Object@ caller) {
      @g_composer = null;
      Collect();
      try { caller.toString(); Script.Print('held'); } catch { Script.Print('freed under the native'); }
    }
    void main() {
      @g_composer = GraphicComposer();
      g_composer.SetSize(20, 20);
      GraphicObject@ o = g_composer.CreatePolyline();
      o.AddPoint(1, 1); o.AddPoint(5, 5);
      @g_composer.OnChange = @Changed;
    )") + GetParam().call + R"(
      Script.Print('after ' + (g_composer is null));
    }
  )")) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"held", "after true"})) << LogText().toStdString();
  // Nothing holds it any more: the next collection frees it.
  Host()->Engine()->GarbageCollect();
  EXPECT_EQ(LiveComposers(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComposerDroppedByItsHandler, testing::ValuesIn(kDroppedByItsHandler),
                         kyrn_testing::CaseName());

// ---- saving and loading ------------------------------------------------------------------------

TEST_F(ComposerScript, ASavedDrawingLoadsBackTheSame) {
  // Ends with the script exception of the last line.
  EXPECT_FALSE(RunWithComposer(R"(
      g.CreateEllipse(10, 10, 40, 30).LineWidth = 3;
      GraphicObject@ p = g.CreatePolygon(); p.AddPoint(50, 5); p.AddPoint(90, 20); p.AddPoint(60, 55);
      p.RotateAngle = 15;
      Bitmap@ b = Bitmap(3, 3); b.Fill(ARGBToColor(0x8000FF00)); g.CreateBitmap(b).TranslateX = 70;
      DataBlob@ saved = g.SaveToBlob();
      GraphicComposer@ copy = GraphicComposer();
      copy.LoadFromBlob(saved);
      Bitmap@ a = g.GetBitmap(true);
      Bitmap@ c = copy.GetBitmap(true);
      int differences = 0;
      for (int y = 0; y < 60; ++y) for (int x = 0; x < 100; ++x) if (a.GetPixel(x, y) != c.GetPixel(x, y)) ++differences;
      Script.Print('copy ' + copy.ObjectCount + ' ' + copy.InternalWidth + 'x' + copy.InternalHeight + ' ' +
                   c.Width + 'x' + c.Height + ' differences ' + differences + ' ' + (copy.HitTest(60, 20) !is null));

      // Loading into a composer that holds objects replaces them: their handles are gone.
      GraphicObject@ old = copy.CreatePolyline();
      saved.Seek(0, SeekOrigin::Begin);
      copy.LoadFromBlob(saved);
      Script.Print('reloaded ' + copy.ObjectCount);
      Script.Print('old ' + old.PointCount);)"))
      << LogText().toStdString();
  EXPECT_EQ(Printed().mid(0, 2), QStringList({"copy 3 100x60 100x60 differences 0 true", "reloaded 3"}))
      << LogText().toStdString();
  EXPECT_TRUE(LogText().contains(kyrn_script_detail::kDeadObjectText)) << LogText().toStdString();
}

TEST_F(ComposerScript, ARefusedBlobLeavesTheDrawingAsItWas) {
  ASSERT_TRUE(RunWithComposer(R"(
      GraphicObject@ e = g.CreateEllipse(10, 10, 40, 30);
      // A saved drawing with its first bytes overwritten.
      DataBlob@ junk = GraphicComposer().SaveToBlob();
      junk.WriteInt(12345);
      junk.Seek(0, SeekOrigin::Begin);
      g.LoadFromBlob(junk);
      Script.Print('kept ' + g.ObjectCount + ' ' + g.InternalWidth + ' ' + (g.HitTest(25, 20) is e) + ' ' + junk.Position);)"))
      << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"kept 1 100 true 0"})) << LogText().toStdString();
}

// ---- what a script may get wrong ---------------------------------------------------------------

struct MisuseRow {
  const char* name;
  const char* body;       // after `GraphicObject@ e` (an ellipse of g) and `GraphicComposer@ other`
  const char* printed;    // the line printed before the exception, or the whole result
  const char* exception;  // "" when none is raised
};

void PrintTo(const MisuseRow& row, std::ostream* out) { *out << row.name; }

const MisuseRow kMisuses[] = {
    {"NullBlob", "Script.Print('start'); g.LoadFromBlob(null); Script.Print('after');", "start", "Null pointer access"},
    {"NullBitmap", "Script.Print('start'); g.CreateBitmap(null); Script.Print('after');", "start",
     "Null pointer access"},
    {"EmptyBitmap", "Script.Print('' + (g.CreateBitmap(Bitmap(0, 0)) is null) + ' ' + g.ObjectCount);", "true 1", ""},
    {"AnotherComposersObject",
     "GraphicObject@ theirs = other.CreatePolyline(); g.DeleteObject(theirs); g.DeleteObject(null);"
     "Script.Print(g.ObjectCount + ' ' + other.ObjectCount + ' ' + theirs.PointCount);",
     "1 1 0", ""},
    {"DeletedObject", "g.DeleteObject(e); Script.Print('' + g.ObjectCount); e.AddPoint(1, 1);", "0",
     "<dead>"},
    {"EmptySpace", "Script.Print('' + (g.HitTest(99, 59) is null) + (g.HitTest(-5, 3) is null) + (g.HitTest(500, 500) is null));",
     "truetruetrue", ""},
};

class ComposerMisuse : public ComposerScript, public testing::WithParamInterface<MisuseRow> {};

TEST_P(ComposerMisuse, IsAnsweredWithoutHarm) {
  const MisuseRow& row = GetParam();
  const bool ran = RunWithComposer(std::string("GraphicObject@ e = g.CreateEllipse(10, 10, 40, 30);"
                                               "GraphicComposer@ other = GraphicComposer();") +
                                   row.body);
  EXPECT_EQ(Printed().value(0), QString(row.printed)) << LogText().toStdString();
  const std::string exception = row.exception;
  if (exception.empty()) {
    EXPECT_TRUE(ran) << LogText().toStdString();
  } else {
    EXPECT_FALSE(ran);
    EXPECT_TRUE(exception == "<dead>" ? LogText().contains(kyrn_script_detail::kDeadObjectText)
                                      : ExceptionLogged(QString::fromStdString(exception)))
        << LogText().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ComposerMisuse, testing::ValuesIn(kMisuses),
                         kyrn_testing::CaseName());

}  // namespace
