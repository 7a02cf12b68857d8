// Script windows against the session: a host frees the windows its scripts opened, controls
// move between the main container and windows, and a window open at the end of the
// application goes before the application object.
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>
#include <map>
#include <QProcess>
#include <QTimer>
#include <vector>

#include "GuiScriptTestFixture.h"
#include "CasePrinting.h"

namespace {

using kyrn::ui::Control;

class ScriptWindows : public GuiScriptTest {
 protected:
  // Every script window alive now that the test made.
  std::vector<QPointer<kyrn::ui::Window>> Windows() const {
    std::vector<QPointer<kyrn::ui::Window>> windows;
    for (const void* address : TKyrnLiveObjects::Snapshot()) {
      if (m_before.count(address) != 0 || !TKyrnLiveObjects::IsLive(address)) continue;
      auto* object = static_cast<TKyrnObject*>(const_cast<void*>(address));
      if (auto* window = dynamic_cast<TKyrnWindow*>(object)) windows.emplace_back(window);
    }
    return windows;
  }
  // The content of the one window the test opened, or null.
  TKyrnContainer* WindowContent() const {
    const auto windows = Windows();
    return windows.size() == 1 ? static_cast<TKyrnWindow*>(windows.front().data())->Content() : nullptr;
  }
};

TEST_F(ScriptWindows, DestroyingTheHostFreesItsWindowsWithoutRunningTheirHandlers) {
  ASSERT_TRUE(Run(R"(
    CloseAction Closing(Control@ Caller) { Script.Print('closing'); return CloseAction::Hide; }
    void Note(Object@ Caller) { Script.Print('handler'); }
    void Down(Object@ Caller, MouseButton Button, ShiftSet@ Modifiers, float X, float Y) { Script.Print('handler'); }
    CompareResult Compare(TreeViewItem@ a, TreeViewItem@ b) { return CompareResult::Equal; }
    void main() {
      Window@ shown = MainContainer.CreateChildWindow();
      Container@ button = Container(shown.Container);
      button.Name = 'Button';
      button.HitTest = true;
      button.SetPositionSize(0, 0, 50, 50);
      @button.OnClick = @Note;
      Edit@ edit = Edit(shown.Container);
      @edit.OnExit = @Note;
      @edit.OnResize = @Note;
      @shown.OnClose = @Closing;
      @shown.OnShow = @Note;
      shown.Show();
      edit.SetFocus();
      Window@ hidden = Window(shown);  // never shown
      @hidden.OnClose = @Closing;
      // The main container outlives the host with handlers of every kind.
      Container@ kept = Container(MainContainer);
      @kept.OnClick = @Note;
      VideoDisplay@ video = VideoDisplay(MainContainer);
      @video.OnVideoMouseDown = @Down;
      TreeView@ tree = TreeView(MainContainer);
      @tree.OnCompare = @Compare;
      @tree.OnChange = @Note;
    })"))
      << LogText().toStdString();
  ProcessEvents();
  const auto windows = Windows();
  ASSERT_EQ(windows.size(), 2u);
  QPointer<Control> button = Find("Button", static_cast<TKyrnWindow*>(windows[0].data())->Content());
  if (!button) button = Find("Button", static_cast<TKyrnWindow*>(windows[1].data())->Content());
  ASSERT_TRUE(button);
  m_log.clear();

  // The client's order: the host first, then the main container.
  TKyrnScriptInstance::Destroy(m_instance);
  m_instance = nullptr;
  for (const auto& window : windows) EXPECT_FALSE(window) << "freed with the host";
  EXPECT_FALSE(button);
  delete m_main.data();
  ProcessEvents();
  EXPECT_FALSE(LogText().contains("closing")) << LogText().toStdString();
  EXPECT_FALSE(LogText().contains("handler")) << LogText().toStdString();
  EXPECT_FALSE(LogText().contains("WARN")) << LogText().toStdString();
  EXPECT_FALSE(LogText().contains("ERR")) << LogText().toStdString();
}

TEST_F(ScriptWindows, AHostFreesOnlyItsOwnWindows) {
  TKyrnScriptInstance* other = TKyrnScriptInstance::Create();
  ASSERT_TRUE(other->StartNewModule("Other") &&
              other->AddSectionFromMemory("other", "void main() { Window@ w = Window(null); }") &&
              other->BuildModule());
  ASSERT_TRUE(Run("void main() { MainContainer.CreateChildWindow().Show(); }")) << LogText().toStdString();
  ASSERT_EQ(Windows().size(), 1u);
  const QPointer<kyrn::ui::Window> mine = Windows().front();
  TKyrnScriptInstance::Destroy(other);
  EXPECT_TRUE(mine);
}

// ---- where script windows open -----------------------------------------------------------------

// Every script window stays above the main window (transient for it); a new one opens centred on
// the main window at the size the script gave it before showing it, a copy where its original
// is, and one the script placed where the script put it.
TEST_F(ScriptWindows, WindowsAreTransientForTheMainWindowAndOpenCentredOnItUnlessPlaced) {
  m_view->setGeometry(120, 90, 400, 300);
  ProcessEvents();
  ASSERT_TRUE(Run(R"(
    void main() {
      Window@ centred = MainContainer.CreateChildWindow();
      centred.Title = 'centred';
      centred.SetSize(200, 100);
      centred.Show();
      Window@ copy = Window(centred);
      copy.Title = 'copy';
      copy.Show();
      Window@ placed = MainContainer.CreateChildWindow();
      placed.Title = 'placed';
      placed.SetSize(100, 50);
      placed.Left = 3;
      placed.Top = 4;
      placed.Show();
    })"))
      << LogText().toStdString();
  ProcessEvents();
  std::map<QString, kyrn::ui::Window*> byTitle;
  for (const auto& window : Windows()) byTitle[window->caption()] = window.data();
  ASSERT_EQ(byTitle.size(), 3u);
  for (const auto& [title, window] : byTitle) {
    SCOPED_TRACE(title.toStdString());
    ASSERT_NE(window->widget()->windowHandle(), nullptr);
    EXPECT_EQ(window->widget()->windowHandle()->transientParent(), m_view->windowHandle());
    EXPECT_EQ(window->widget()->windowType(), Qt::Dialog);
  }
  const QPoint offset = byTitle["centred"]->widget()->geometry().center() - m_view->geometry().center();
  EXPECT_LE(offset.manhattanLength(), 2);
  EXPECT_EQ(byTitle["copy"]->widget()->geometry(), byTitle["centred"]->widget()->geometry());
  EXPECT_EQ(QPoint(byTitle["placed"]->left(), byTitle["placed"]->top()), QPoint(3, 4));
}

// ---- moving controls between the main container and windows ----------------------------------

TEST_F(ScriptWindows, ControlsMoveIntoAndOutOfWindows) {
  ASSERT_TRUE(Run(R"(
    Window@ w;
    Container@ a; Container@ b; Container@ inner;
    void Clicked(Object@ Caller) { Script.Print('click ' + cast<Control>(Caller).Name); }
    Container@ Make(Control@ parent, string name) {
      Container@ c = Container(parent);
      c.Name = name;
      c.HitTest = true;
      c.SetPositionSize(0, 0, 60, 60);
      @c.OnClick = @Clicked;
      return c;
    }
    void main() {
      @w = MainContainer.CreateChildWindow();
      w.Show();
      @a = Make(MainContainer, 'A');
      @b = Make(w.Container, 'B');
      @inner = Make(w.Container, 'Inner');
      a.SetFocus();
      @a.Parent = w.Container;   // into the window
      @b.Parent = MainContainer; // out of it
      Script.Print('' + w.Container.ChildCount + ' ' + MainContainer.ChildCount);
      @a.Parent = inner;         // deeper inside
      @a.Parent = MainContainer; // and back
      @a.Parent = w.Container;
      Script.Print('' + w.Container.ChildCount + ' ' + MainContainer.ChildCount + ' ' + inner.ChildCount);
    }
    void Back() {
      @a.Parent = MainContainer;
      @b.Parent = w.Container;
      Script.Print('back ' + w.Container.ChildCount + ' ' + MainContainer.ChildCount);
    })"))
      << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"2 1", "2 1 0"}));
  ProcessEvents();
  // B answers clicks in the main view now.
  Click({10, 10});
  EXPECT_EQ(Printed().last(), "click B");
  ASSERT_NE(WindowContent(), nullptr);
  EXPECT_NE(Find("A", WindowContent()), nullptr);
  TKyrnScriptFunction back;
  back.SetFunction(static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule")->GetFunctionByName("Back"));
  back.BeginCall();
  ASSERT_TRUE(back.Execute()) << LogText().toStdString();
  EXPECT_EQ(Printed().last(), "back 2 1");
  Click({10, 10});
  EXPECT_EQ(Printed().last(), "click A");
  ProcessEvents();
}

TEST_F(ScriptWindows, AWindowFreedTakesTheControlsShownInItAlong) {
  ASSERT_TRUE(Run(R"(
    void main() {
      Window@ w = MainContainer.CreateChildWindow();
      Container@ guest = Container(MainContainer);  // owned by the main container
      guest.Name = 'Guest';
      @guest.Parent = w.Container;
      Container@ away = Container(w.Container);     // owned by the window's content
      away.Name = 'Away';
      @away.Parent = MainContainer;
      w.Show();
      w.Close();                                    // no OnClose: the window is freed
    })"))
      << LogText().toStdString();
  QPointer<Control> away = Find("Away");
  ASSERT_TRUE(away);
  ProcessEvents();
  EXPECT_TRUE(Windows().empty());
  EXPECT_FALSE(away) << "goes with its owner";
  EXPECT_EQ(m_main->controlCount(), 0);
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

// A window closed while a native frame of it is below a wait for the user: its Show() raising
// OnShow, the event of one of its controls raising OnClick. The script waits in a modal window
// meanwhile, and a delayed event closes the window under the wait (then the modal one). The
// window goes once the wait and the call around it are over, not inside the wait.
struct FrameBelowWait {
  const char* name;
  const char* start;  // script statements that make Closed and run a native frame of it that waits
  bool click;         // the test clicks the window's button to start the native frame
  const char* printed;  // what the script printed, lines joined by "|"
};

class WindowFreedUnderItsFrame : public ScriptWindows, public ::testing::WithParamInterface<FrameBelowWait> {};

TEST_P(WindowFreedUnderItsFrame, GoesOnlyAfterTheWaitAndTheCall) {
  ASSERT_TRUE(Run(std::string(R"(
    Window@ Closed;
    Window@ Modal;
    void CloseModal(Object@ Caller) { Modal.Close(); }
    void CloseBelow(Object@ Caller) {
      Closed.Close();
      Script.Print('closed below');
      Script.SetDelayedEvent(0, @CloseModal);
    }
    void WaitWhileClosed(Object@ Caller) {
      if (Modal !is null) return;
      @Modal = MainContainer.CreateChildWindow();
      Script.SetDelayedEvent(0, @CloseBelow);
      Modal.ShowModal();
      // Still here: a closed window goes once the call is over.
      Script.Print('waited, ' + Closed.Title);
    }
    void Start() {
      @Closed = MainContainer.CreateChildWindow();
      Closed.Title = 'still there';
      Button@ button = Button(Closed.Container);
      button.SetPositionSize(0, 0, 80, 30);
      @button.OnClick = @WaitWhileClosed;
      )") + GetParam().start + R"(
      Script.Print('started');
    }
    void main() {}
  )"))
      << LogText().toStdString();
  CallScript("Start");
  if (GetParam().click) {
    const auto windows = Windows();
    ASSERT_EQ(windows.size(), 1u);
    QWidget* viewport = windows.front()->view()->viewport();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    }
  }
  ProcessEvents();
  EXPECT_EQ(Printed(), QString(GetParam().printed).split('|')) << LogText().toStdString();
  EXPECT_TRUE(Windows().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, WindowFreedUnderItsFrame,
    ::testing::Values(FrameBelowWait{"ItsShowRaisingOnShow", "@Closed.OnShow = @WaitWhileClosed; Closed.Show();", false,
                                     "closed below|waited, still there|started"},
                      FrameBelowWait{"TheClickOfItsButton", "Closed.Show();", true, "started|closed below|waited, still there"},
                      FrameBelowWait{"TheResizeOfItsPanel", R"(
                        Closed.Show();
                        Panel@ panel = Panel(Closed.Container);
                        panel.Align = Align::Client;
                        @panel.OnResize = @WaitWhileClosed;
                        Closed.Width = Closed.Width + 40;
                        Script.Print('resized');)",
                                     false, "closed below|waited, still there|resized|started"}),
    kyrn_testing::CaseName());

struct RefusedMove {
  const char* name;
  const char* move;
};

class RefusedMoves : public ScriptWindows, public ::testing::WithParamInterface<RefusedMove> {};

TEST_P(RefusedMoves, RaiseAScriptException) {
  const std::string code = std::string(R"(
    void main() {
      Window@ w = MainContainer.CreateChildWindow();
      Window@ other = Window(w);
      Container@ c = Container(w.Container);
      )") + GetParam().move + R"(;
      Script.Print('moved');
    })";
  EXPECT_FALSE(Run(code)) << LogText().toStdString();
  EXPECT_TRUE(LogText().contains("cannot be moved\" exception")) << LogText().toStdString();
  EXPECT_FALSE(Printed().contains("moved")) << LogText().toStdString();
  ASSERT_TRUE(m_main);
  EXPECT_EQ(m_main->parentControl(), m_view->root());
  ProcessEvents();
}

INSTANTIATE_TEST_SUITE_P(
    All, RefusedMoves,
    ::testing::Values(RefusedMove{"MainContainerIntoAWindow", "@cast<Control>(MainContainer).Parent = w.Container"},
                      RefusedMove{"MainContainerIntoAControl", "@cast<Control>(MainContainer).Parent = c"},
                      RefusedMove{"MainContainerDetached", "@cast<Control>(MainContainer).Parent = null"},
                      RefusedMove{"WindowContentIntoTheMainContainer",
                                  "@cast<Control>(w.Container).Parent = MainContainer"},
                      RefusedMove{"WindowContentIntoAnotherWindow",
                                  "@cast<Control>(w.Container).Parent = other.Container"},
                      RefusedMove{"WindowContentDetached", "@cast<Control>(w.Container).Parent = null"}),
    kyrn_testing::CaseName());

// ---- the end of the application ----------------------------------------------------------------

// Runs in a child process of this test program (see below): a session whose window is still
// open when the application's event loop ends, as in the client's main().
TEST(ScriptWindowsAtExit, Child) {
  if (qEnvironmentVariableIsEmpty("KYRN_WINDOW_EXIT_CHILD")) GTEST_SKIP() << "runs only as the child";
  auto* view = new kyrn::ui::ControlView;
  view->show();
  TKyrnScriptInstance* host = TKyrnScriptInstance::Create();
  TKyrnContainer* main = TKyrnScriptGUI::SetMainContainer(host, view->root());
  ASSERT_TRUE(host->StartNewModule("Main") &&
              host->AddSectionFromMemory("main", R"(
                void main() {
                  Window@ w = MainContainer.CreateChildWindow();
                  Container@ c = Container(w.Container);
                  w.Show();
                })") &&
              host->BuildModule() && host->RunMain());
  // A window made outside any script call: only the application's end frees it.
  (new TKyrnWindow())->show();
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  // The application object goes after this test, with the host and the view left alone, as
  // a client that ends with a session still open leaves them.
  (void)main;
}

TEST(ScriptWindowsAtExit, WindowsOpenAtTheEndGoBeforeTheApplication) {
  if (!qEnvironmentVariableIsEmpty("KYRN_WINDOW_EXIT_CHILD")) GTEST_SKIP();
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("KYRN_WINDOW_EXIT_CHILD", "1");
  // The child runs its one test whichever shard of the tests this process runs.
  environment.remove("GTEST_TOTAL_SHARDS");
  environment.remove("GTEST_SHARD_INDEX");
  // The session's host and view are left for the process's end on purpose.
  environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ScriptWindowsAtExit.Child"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
