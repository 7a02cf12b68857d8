// Closing a host while one of its script calls waits for the user in a nested event loop: the
// wait ends, the call returns, and nothing of the host's scripts starts any more; what the calls
// do after their wait is bounded by the close's share of time.
#include <QFile>
#include <QAbstractItemView>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "GuiScriptTestFixture.h"
#include "HangWatch.h"
#include "KyrnEngineTestHooks.h"
#include "core/KyrnScriptTimeLimit.h"
#include "KyrnScriptUserWait.h"
#include "CasePrinting.h"
#include "ProcessorTime.h"

namespace {

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct WaitCase {
  const char* name;
  const char* wait;  // script statements that wait for the user
};

class HostClose : public GuiScriptTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(HostClose, EndsTheWaitsOfTheRunningCallAndStartsNothingMore) {
  const std::string wait = GetParam().wait;
  ASSERT_TRUE(Build(R"(
    void Note(Object@ Caller) { Script.Print('handler'); }
    void Wait() {
      )" + wait + R"(
      Script.Print('returned');
      )" + wait + R"(
      Script.Print('went on');
    }
    void main() {}
  )")) << LogText().toStdString();
  ASSERT_TRUE(m_instance->RunMain()) << LogText().toStdString();
  EXPECT_FALSE(m_instance->IsCallRunning());

  bool runningWhileWaiting = false;
  QTimer::singleShot(50, [&] {
    runningWhileWaiting = m_instance->IsCallRunning();
    m_instance->Close();
  });
  // Were the wait not ended, this would stop it (and the test would fail below).
  QTimer safety;
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  safety.start(10000);

  EXPECT_TRUE(CallScript("Wait")) << LogText().toStdString();
  EXPECT_TRUE(safety.isActive()) << "the wait was not ended";
  EXPECT_TRUE(runningWhileWaiting);
  EXPECT_FALSE(m_instance->IsCallRunning());
  // The second wait, in a call of a closed host, did not start.
  EXPECT_EQ(Printed(), (QStringList{"returned", "went on"}));
  // No call starts on a closed host.
  EXPECT_FALSE(CallScript("Note"));
  EXPECT_EQ(Printed(), (QStringList{"returned", "went on"}));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, HostClose,
    ::testing::Values(WaitCase{"ModalWindow", "MainContainer.CreateChildWindow().ShowModal();"},
                      WaitCase{"ModalPopup", "Popup(MainContainer).PopupModal();"}),
    kyrn_testing::CaseName());

// A wait that started outside any script call (a message box of the client) is no host's:
// closing a host leaves it alone.
using HostCloseOutsideCalls = GuiScriptTest;

TEST_F(HostCloseOutsideCalls, LeavesWaitsOfNoCallAlone) {
  ASSERT_TRUE(Run("void main() {}"));
  int ended = 0;
  const TKyrnScriptUserWait outside([&] { ++ended; });
  EXPECT_TRUE(outside.MayWait());
  m_instance->Close();
  EXPECT_EQ(ended, 0);
}

struct DialogWindowCase {
  const char* name;
  // The window opens once the close has ended the dialog (an input still queued reaches it),
  // rather than the close coming while the window is up.
  bool opensAfterTheClose;
  // Opens the window over the save dialog (in a folder that holds kept.txt); the call that opens
  // it returns once the window has gone.
  void (*open)(QFileDialog* dialog, const QString& existing);
  // The window, once it is up, else null.
  QWidget* (*up)();
};

const DialogWindowCase kDialogWindows[] = {
    // The dialog's own question whether to replace a file that exists, answered as no.
    {"ReplaceQuestion", false,
     [](QFileDialog* dialog, const QString& existing) {
       dialog->selectFile(existing);
       QMetaObject::invokeMethod(dialog, "accept");
     },
     []() -> QWidget* { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }},
    // The context menu of the dialog's files.
    {"FilesContextMenu", false,
     [](QFileDialog* dialog, const QString&) {
       for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
         if (view->isVisibleTo(dialog) && view->contextMenuPolicy() == Qt::CustomContextMenu) {
           emit view->customContextMenuRequested(QPoint(2, 2));
           return;
         }
       }
     },
     []() -> QWidget* { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }},
    // A menu without a parent window, as the dialog's files may open one.
    {"MenuWithoutAParent", false,
     [](QFileDialog*, const QString&) {
       QMenu menu;
       menu.addAction("Delete");
       menu.exec(QPoint(2, 2));
     },
     []() -> QWidget* { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }},
};

// The same windows, opened once the close has ended the dialog.
std::vector<DialogWindowCase> DialogWindowCases() {
  std::vector<DialogWindowCase> cases(std::begin(kDialogWindows), std::end(kDialogWindows));
  for (const DialogWindowCase& window : kDialogWindows) {
    static std::deque<std::string> names;  // keeps each name where it is
    names.push_back(std::string(window.name) + "AfterTheClose");
    DialogWindowCase late = window;
    late.name = names.back().c_str();
    late.opensAfterTheClose = true;
    cases.push_back(late);
  }
  return cases;
}

// Counts the windows but file dialogs that show while it lives.
class ShownWindows : public QObject {
 public:
  ShownWindows() { QCoreApplication::instance()->installEventFilter(this); }
  int Count() const { return m_count; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() &&
        qobject_cast<QFileDialog*>(watched) == nullptr) {
      ++m_count;
    }
    return false;
  }

 private:
  int m_count = 0;
};

class SaveDialogWindows : public GuiScriptTest, public ::testing::WithParamInterface<DialogWindowCase> {};

// A window the script's save dialog opens over itself runs an event loop of its own inside the
// dialog's wait: a close ends it with the dialog, also one that opens after the close has ended
// the dialog, and the script gets no file.
TEST_P(SaveDialogWindows, EndWithTheDialogOnAClose) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString existing = folder.filePath("kept.txt");
  {
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(Build(R"(
    void Save() { URI@ u = URI(); Script.Print('chosen ' + u.SelectLocalFileToSave(null)); }
    void main() {}
  )")) << LogText().toStdString();
  ASSERT_TRUE(m_instance->RunMain()) << LogText().toStdString();

  // Once the window is up over the dialog, the host closes.
  bool wasUp = false;
  std::function<void()> whenUp = [&] {
    if (GetParam().up() == nullptr) {
      QTimer::singleShot(10, whenUp);
      return;
    }
    wasUp = true;
    m_instance->Close();
  };
  const ShownWindows shown;
  QTimer::singleShot(10, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(folder.path());
    if (GetParam().opensAfterTheClose) {
      m_instance->Close();
      wasUp = true;
    } else {
      QTimer::singleShot(10, whenUp);
    }
    GetParam().open(dialog, existing);
  });
  // Were the window not ended, this would end every loop (and the test would fail below).
  QTimer safety;
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  safety.start(60000);

  EXPECT_TRUE(CallScript("Save")) << LogText().toStdString();
  EXPECT_TRUE(safety.isActive()) << "the window was not ended";
  EXPECT_TRUE(wasUp);
  EXPECT_EQ(shown.Count(), 1);
  EXPECT_EQ(Printed(), QStringList{"chosen false"});
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaveDialogWindows, ::testing::ValuesIn(DialogWindowCases()), kyrn_testing::CaseName());

// Runs a script function handed over by the script as a call nested in the running one.
void RaiseNestedCall(asIScriptFunction* handler, TKyrnObject*) {
  TKyrnScriptFunction call;
  call.SetFunction(handler);
  call.BeginCallWithCaller(nullptr);
  call.Execute();
}

struct LoopAfterTheWaitCase {
  const char* name;
  const char* calls;  // Start() waits for the user (printing 'waits' first) and then loops
  int waits;          // how many calls wait when the close comes
  int returned;       // how many go on after their wait: the first spends what calls under
                      // way may, and leaves the others nothing
};

// The calls under way when the host closes go on once their waits return, on a clock that
// ran before the close: however they loop then, they end within the close's share of the
// thread's processor time (not at their own call limit, here minutes), and the final call
// still runs with what they left it.
class LoopsAfterTheClose : public GuiScriptTest, public ::testing::WithParamInterface<LoopAfterTheWaitCase> {};

TEST_P(LoopsAfterTheClose, EndWithinTheClosesShareAndLeaveTheFinalCallItsPart) {
  constexpr std::chrono::milliseconds kShare{200};
  // Ended at their own limit instead, the loops would hold the test for ten minutes each.
  const TKyrnScriptCallLimitScope callLimit(std::chrono::minutes(10));
  const HangWatch hangWatch(std::string("loops after the close: ") + GetParam().name, std::chrono::seconds(120));
  m_instance->RegisterMethod("ScriptInstance", "void RaiseNested(NotifyEvent@)", KyrnObjLast<&RaiseNestedCall>());
  ASSERT_TRUE(Run(std::string(R"(
    void Modal() { Script.Print('waits'); MainContainer.CreateChildWindow().ShowModal(); }
    void Last() { Script.Print('last'); while (true) {} }
    )") + GetParam().calls + R"(
    void main() {}
  )")) << LogText().toStdString();
  asIScriptModule* module = static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule");
  ASSERT_NE(module, nullptr);
  TKyrnScriptFunction last;
  last.SetFunction(module->GetFunctionByName("Last"));

  // The close comes from the event loop of the newest wait once every call waits.
  std::chrono::nanoseconds closedAt{};
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (m_log.count("waits") < GetParam().waits || closedAt.count() != 0) return;
    closedAt = ThreadProcessorTime();
    m_instance->CloseBy(kShare, std::chrono::steady_clock::now() + std::chrono::hours(1));
  });
  closer.start(10);
  EXPECT_FALSE(CallScript("Start"));
  closer.stop();
  ASSERT_NE(closedAt.count(), 0) << LogText().toStdString();
  const std::chrono::nanoseconds loopsTook = ThreadProcessorTime() - closedAt;
  m_instance->RunFinalCall([&] {
    last.BeginCall();
    last.Execute();
  });
  last.SetFunction(nullptr);

  const QStringList printed = Printed();
  const QString timeout = QString("A \"") + kKyrnScriptTimeoutText + "\" exception";
  // Every call that waited was ended, and then the final call.
  EXPECT_EQ(printed.filter("returned").size(), GetParam().returned) << LogText().toStdString();
  EXPECT_EQ(printed.filter(timeout).size(), GetParam().waits + 1) << LogText().toStdString();
  // The final call ran, and only once the loops had ended.
  EXPECT_EQ(printed.count("last"), 1) << LogText().toStdString();
  const int lastAt = int(printed.indexOf("last"));
  ASSERT_GE(lastAt, 0) << LogText().toStdString();
  for (int line = lastAt; line < printed.size(); ++line) {
    EXPECT_FALSE(printed[line].contains("returned") || printed[line].contains(" in Start ") ||
                 printed[line].contains(" in Later ") || printed[line].contains(" in Modal "))
        << LogText().toStdString();
  }
  // A bound of order: the share is 0.2 s of processor time, a call's limit ten minutes.
  EXPECT_LT(loopsTook, std::chrono::minutes(1));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, LoopsAfterTheClose,
    ::testing::Values(
        LoopAfterTheWaitCase{"TheCallThatWaited",
                             "void Start() { Modal(); Script.Print('returned'); while (true) {} }", 1, 1},
        // The wait is in a call nested in Start by a native; Start loops once it has returned.
        LoopAfterTheWaitCase{"TheCallBeneathTheOneThatWaited",
                             "void Shows(Object@ Caller) { Modal(); }\n"
                             "void Start() { Script.RaiseNested(@Shows); Script.Print('returned'); while (true) {} }",
                             1, 1},
        // A delayed event waits in the event loop of Start's wait: both calls would loop after
        // the close, but the delayed event, whose wait ends first, spends what the calls under
        // way may, and Start ends where it waited.
        LoopAfterTheWaitCase{"TwoCallsOneWaitingInTheOther",
                             "void Later(Object@ Caller) { Modal(); Script.Print('later returned'); while (true) {} }\n"
                             "void Start() { Script.SetDelayedEvent(0, @Later); Modal(); Script.Print('returned');"
                             " while (true) {} }",
                             2, 1}),
    kyrn_testing::CaseName());

}  // namespace
