// What the toolkit and Qt hold behind what a script builds counts against the script's memory
// budget: a shown window's pixel buffer, a drawn text's kept layout, and what each kind of
// control holds once painted (its Qt widget and document). Windows are capped in number and
// in size besides.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <cstdlib>
#include <string>

#include <kyrn_toolkit/ControlView.h>

#include "GuiScriptTestFixture.h"
#include "KyrnEngineTestHooks.h"
#include "KyrnScriptMemory.h"
#include "ResidentSize.h"
#include "CasePrinting.h"

namespace {

class NativeMemoryTest : public GuiScriptTest {
 protected:
  TKyrnScriptMemoryAccount* Account() const { return static_cast<TKyrnScript*>(m_instance)->MemoryAccount(); }
  int64_t Used() const { return TKyrnScriptMemory::Used(Account()); }
};

// A shown window is charged its pixel buffer until it is hidden; it is no larger than the
// screen's available area, and a script holds at most kKyrnMaxScriptWindows of them.
TEST_F(NativeMemoryTest, AShownWindowIsChargedItsBufferAndCapped) {
  ASSERT_TRUE(Run(R"(
    Window@ w;
    CloseAction Hide(Control@ Caller) { return CloseAction::Hide; }
    void main() { @w = MainContainer.CreateChildWindow(); @w.OnClose = @Hide; w.SetSize(16000, 16000); }
    void Show() { w.Show(); }
    void Close() { w.Close(); }
    void Size() { Script.Print('size ' + w.Width + ' ' + w.Height); }
    void Many() { for (int i = 0; i < 1000; ++i) Window(w); })"))
      << LogText().toStdString();
  const QSize available = QGuiApplication::primaryScreen()->availableSize();
  ASSERT_TRUE(CallScript("Size"));
  EXPECT_TRUE(LogText().contains(QString("size %1 %2").arg(available.width()).arg(available.height())))
      << LogText().toStdString();
  const int64_t hidden = Used();
  ASSERT_TRUE(CallScript("Show"));
  const int64_t buffer = int64_t(available.width()) * available.height() * 4;
  EXPECT_GE(Used() - hidden, buffer);
  ASSERT_TRUE(CallScript("Close"));
  EXPECT_LT(Used() - hidden, buffer);

  // Past the budget the window stays hidden.
  const size_t headroom = TKyrnScriptMemory::Headroom(Account());
  TKyrnScriptMemory::ChargeHeld(Account(), headroom);
  EXPECT_FALSE(CallScript("Show"));
  TKyrnScriptMemory::Credit(Account(), headroom);
  EXPECT_TRUE(LogText().contains(kKyrnScriptOutOfMemoryText)) << LogText().toStdString();

  m_log.clear();
  EXPECT_FALSE(CallScript("Many"));
  EXPECT_TRUE(LogText().contains(QString("more than %1 windows").arg(kKyrnMaxScriptWindows))) << LogText().toStdString();
}

// Memos and edits hold a Qt widget (a memo a text document too) only while they are shown:
// none for those never shown, whatever the script sets and reads, and those hidden give theirs
// back at the next turn. Neither is a change the script sees.
TEST_F(NativeMemoryTest, FieldsHoldWidgetsOnlyWhileShown) {
  const qsizetype widgetsBefore = QApplication::allWidgets().size();
  ASSERT_TRUE(Run(R"(
    Container@ Box; Memo@ LastMemo; Edit@ LastEdit; int Changes = 0;
    void Changed(Object@ Caller) { Changes++; }
    void main() {
      @Box = Container(MainContainer); Box.SetPositionSize(0, 0, 400, 300); Box.Visible = false;
      for (int i = 0; i < 1000; ++i) {
        Memo@ m = Memo(Box); m.SetPositionSize((i % 20) * 20, (i / 20) * 6, 18, 5);
        @m.OnChange = @Changed; m.Text = 'a\nb'; m.Append('c' + i); m.MaxLength = 10;
        Edit@ e = Edit(Box); e.SetPositionSize((i % 20) * 20, (i / 20) * 6, 18, 5);
        @e.OnChange = @Changed; e.Text = 'x' + i;
        @LastMemo = m; @LastEdit = e;
      }
    }
    string Read() {
      return LastMemo.Count + '[' + LastMemo.Text + '][' + LastEdit.Text + '] ' + Changes;
    }
    void Show() { Box.Visible = true; }
    void Hide() { Box.Visible = false; }
    void Print() { Script.Print(Read()); })"))
      << LogText().toStdString();
  const QString expected = "3[a\nb\nc999][x999] 3000";
  // Paints the view until a painting makes no more widgets: on a slow machine one turn's paint
  // bound may leave some of the 2,000 fields out of a painting, and the next paintings draw them.
  const auto paintAll = [this] {
    qsizetype before = -1;
    for (int round = 0; round < 100 && QApplication::allWidgets().size() != before; ++round) {
      before = QApplication::allWidgets().size();
      m_view->renderToImage();
      ProcessEvents();
    }
  };
  m_view->renderToImage();
  ProcessEvents();
  EXPECT_EQ(QApplication::allWidgets().size(), widgetsBefore) << "never shown";

  ASSERT_TRUE(CallScript("Show"));
  paintAll();
  const qsizetype shown = QApplication::allWidgets().size();
  EXPECT_GT(shown, widgetsBefore + 2000);
  ASSERT_TRUE(CallScript("Hide"));
  EXPECT_EQ(QApplication::allWidgets().size(), widgetsBefore) << "hidden";
  ASSERT_TRUE(CallScript("Print"));
  ASSERT_TRUE(CallScript("Show"));
  paintAll();
  EXPECT_EQ(QApplication::allWidgets().size(), shown);
  ASSERT_TRUE(CallScript("Print"));
  EXPECT_EQ(LogText().count(expected), 2) << LogText().toStdString();
}

// ---- the resident size of a whole process at the real budget --------------------------------

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct NativeCase {
  const char* name;
  // Script code: main() prepares, each call of Batch() makes more; the view is painted after
  // each, until Batch() fails or has run `batches` times.
  const char* script;
  int batches;
};

// The reproductions at the real budget: each took the client past 1 to 3 GB before.
const NativeCase kNativeResident[] = {
    {"WindowsShown",
     "array<Window@> kept; void main() {} void Batch() { Window@ w = MainContainer.CreateChildWindow(); "
     "w.SetSize(700, 700); w.Show(); kept.insertLast(w); }",
     600},
    {"OneHugeWindow",
     "void main() {} void Batch() { Window@ w = MainContainer.CreateChildWindow(); w.SetSize(16000, 16000); w.Show(); }", 1},
    // Each batch hides the labels before it, so that each painting draws 20 of them over the view.
    {"LongLabels",
     "string Long; Container@ shown;\n"
     "void main() { Long = 'abcdefg '; while (Long.length() < 65536) Long += Long; }\n"
     "void Batch() { if (shown !is null) shown.Visible = false; @shown = Container(MainContainer); "
     "shown.SetPositionSize(0, 0, 1200, 760);\n"
     "  for (int i = 0; i < 20; ++i) { Label@ l = Label(shown); l.SetPositionSize(0, 0, 1200, 760); l.Text = Long; } }",
     30},
    {"MemosPainted",
     "Container@ shown; void main() {}\n"
     "void Batch() { if (shown !is null) shown.Visible = false; @shown = Container(MainContainer); "
     "shown.SetPositionSize(0, 0, 1200, 760);\n"
     "  for (int i = 0; i < 1000; ++i) Memo(shown).SetPositionSize((i % 50) * 24, (i / 50) * 24, 20, 20); }",
     125},
    {"EditsPainted",
     "Container@ shown; void main() {}\n"
     "void Batch() { if (shown !is null) shown.Visible = false; @shown = Container(MainContainer); "
     "shown.SetPositionSize(0, 0, 1200, 760);\n"
     "  for (int i = 0; i < 1000; ++i) Edit(shown).SetPositionSize((i % 50) * 24, (i / 50) * 24, 20, 20); }",
     125},
    {"MemosMade", "void main() {} void Batch() { for (int i = 0; i < 125000; ++i) Memo(MainContainer); }", 1},
    // The compound control, the text of most lines and the rows: a script that fills its budget
    // with any of them stays within it.
    {"Wizards",
     "Container@ shown; void main() {}\n"
     "void Batch() { if (shown !is null) shown.Visible = false; @shown = Container(MainContainer); "
     "shown.SetPositionSize(0, 0, 1200, 760);\n"
     "  for (int i = 0; i < 1000; ++i) Wizard(shown).SetPositionSize((i % 50) * 24, (i / 50) * 24, 20, 20); }",
     20},
    {"MemosOfOneLetterLines",
     "string Lines; void main() { Lines = 'a\\n'; while (Lines.length() < 1048576) Lines += Lines; }\n"
     "void Batch() { Memo@ m = Memo(MainContainer); m.SetPositionSize(0, 0, 1200, 760); m.Text = Lines; }",
     8},
    {"ListRows",
     "ListBox@ list; void main() { @list = ListBox(MainContainer); list.SetPositionSize(0, 0, 1200, 760); }\n"
     "void Batch() { for (int i = 0; i < 1000; ++i) list.AddItem('row ' + i); }",
     120},
};

class NativeResidentChild : public GuiScriptTest {
 protected:
  // Paints the whole view into an image, a band of rows at a time (each painting within the
  // view's paint bound), and lets the event loop draw what shows on screen.
  void PaintView() {
    constexpr int kBand = 24;
    kyrn::ui::ControlView& view = *m_view;
    QImage image(view.width(), kBand, QImage::Format_ARGB32_Premultiplied);
    for (int top = 0; top < view.height(); top += kBand) {
      QPainter painter(&image);
      view.render(&painter, QRectF(0, 0, view.width(), kBand), QRect(0, top, view.width(), kBand));
    }
    ProcessEvents();
  }
};

// Runs in a child process of this test program (see below): one reproduction, then the peak
// resident size it reached, over what the process held before it.
TEST_F(NativeResidentChild, Child) {
  const QByteArray which = qgetenv("KYRN_NATIVE_MEMORY_CHILD");
  if (which.isEmpty()) GTEST_SKIP() << "runs only as the child";
  KyrnSetScriptCallLimit(std::chrono::minutes(2));
  m_view->resize(1200, 760);
  ProcessEvents();
  for (const NativeCase& c : kNativeResident) {
    if (which != c.name) continue;
    KyrnReportResident([&] {
      if (!Run(c.script)) return false;
      for (int batch = 0; batch < c.batches; ++batch) {
        if (!CallScript("Batch")) return false;
        PaintView();
      }
      return true;
    });
    // The process ends here: tearing the controls down is not measured.
    std::_Exit(0);
  }
}

class NativeResidentSize : public ::testing::TestWithParam<NativeCase> {};

// The process stays under the budget and a fixed margin; the reproductions that would go
// further end with a script exception.
TEST_P(NativeResidentSize, StaysUnderTheBudgetAndAMargin) {
  if (!kKyrnResidentSizeMeaningful) GTEST_SKIP() << "the sanitizer's own memory hides the process's";
  if (!qEnvironmentVariableIsEmpty("KYRN_NATIVE_MEMORY_CHILD")) GTEST_SKIP();
  const NativeCase& c = GetParam();
  const TKyrnResidentRun run = KyrnRunResidentChild("KYRN_NATIVE_MEMORY_CHILD", c.name, "NativeResidentChild.Child");
  ASSERT_TRUE(run.reported) << run.output;
  EXPECT_LE(run.peakMiB, int64_t(kKyrnScriptBudgetBytes >> 20) + kKyrnResidentMarginMiB) << run.output;
}

INSTANTIATE_TEST_SUITE_P(All, NativeResidentSize, ::testing::ValuesIn(kNativeResident),
                         kyrn_testing::CaseName());

}  // namespace
