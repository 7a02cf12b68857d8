// The client prepares a session on a worker thread (host, registrations, build, language) and
// runs main on the UI thread: nothing thread-bound may be made on the worker, the globals'
// initial values included.
#include <QApplication>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <thread>

#include <kyrn_toolkit/ControlView.h>

#include "KyrnScriptGUI.h"
#include "KyrnScriptGUIControls.h"
#include "ScriptDataFixture.h"

namespace {

// Records the Qt warnings (and worse) of every thread while it lives.
class QtWarningRecorder {
 public:
  QtWarningRecorder() {
    s_warnings.clear();
    m_previous = qInstallMessageHandler(&Record);
  }
  ~QtWarningRecorder() { qInstallMessageHandler(m_previous); }
  static QStringList Warnings() {
    QMutexLocker guard(&s_lock);
    return s_warnings;
  }

 private:
  static void Record(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    QMutexLocker guard(&s_lock);
    s_warnings.append(text);
  }
  static inline QMutex s_lock;
  static inline QStringList s_warnings;
  QtMessageHandler m_previous;
};

// Runs work on a thread of its own (no event loop, as the client's preparation thread) and
// waits for it.
void OnWorkerThread(const std::function<void()>& work) {
  std::thread worker(work);
  worker.join();
}

const QByteArray kStrings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<strings code=\"en\" name=\"English\">\n"
    "<string name=\"Title\">Welcome</string>\n</strings>\n";

// Every kind of thread-bound object among the globals: controls (one with its own repaint
// timer), a bitmap shown by one of them, a delayed event, a resource string.
const char* const kPreparedScript = R"(
  Bitmap@ g_bitmap = Bitmap(16, 16);
  Image@ g_image = MakeImage();
  WaitingIndicator@ g_indicator = WaitingIndicator(MainContainer);
  string g_title = Localization.Strings.Title;
  int g_later = Later();
  Image@ MakeImage() {
    Image@ image = Image(MainContainer);
    @image.Bitmap = g_bitmap;
    return image;
  }
  void OnLater(Object@ caller) { Script.Print("later " + g_title); }
  int Later() { Script.SetDelayedEvent(1, @OnLater); return 1; }
  void main() { Script.Print("main " + g_title + " " + kConstant); }
)";

class PreparationThreadTest : public ScriptDataTest {
 protected:
  void SetUp() override {
    // The host of the fixture is replaced by one made on the worker thread.
    ScriptDataTest::SetUp();
    TKyrnScriptInstance::Destroy(m_instance);
    m_view = std::make_unique<kyrn::ui::ControlView>();
    m_view->resize(320, 240);
    m_view->show();
  }
  void TearDown() override {
    delete m_main.data();
    ScriptDataTest::TearDown();
    m_view.reset();
  }

  // The client's order: host and registrations on the worker, the main container on the UI
  // thread, module, sections, build and language on the worker.
  bool Prepare(const std::string& script) {
    WriteBytes(m_package + "/game.velscript", QByteArray::fromStdString(script));
    WriteBytes(m_package + "/game.velscriptresources/strings.xml", kStrings);
    OnWorkerThread([this] {
      m_instance = TKyrnScriptInstance::Create();
      TKyrnScriptLogHandler handler;
      handler.Handler = [this](const QString& line) {
        m_raw.append("[test] " + line);
        m_logThreads.append(QThread::currentThread());
      };
      m_instance->SetLogHandler(handler);
      m_instance->RegisterObjectType("Probe");
      m_instance->RegisterEvent("ScriptInstance", "void ProbeEvent(Object @Caller)", "OnProbe");
    });
    m_main = TKyrnScriptGUI::SetMainContainer(m_instance, m_view->root());
    bool built = false;
    OnWorkerThread([this, &built] {
      built = m_instance->StartNewModule("MainModule") &&
              m_instance->AddSectionFromMemory("constants", "const string kConstant = \"c\";") &&
              m_instance->AddSectionFromFile((m_package + "/game.velscript").toStdString()) &&
              m_instance->BuildModule();
      m_instance->SetLanguage("en");
    });
    return built;
  }

  std::unique_ptr<kyrn::ui::ControlView> m_view;
  QPointer<TKyrnContainer> m_main;
  QList<QThread*> m_logThreads;
};

}  // namespace

TEST_F(PreparationThreadTest, GlobalsAreMadeOnTheUiThreadWhenMainRuns) {
  const QtWarningRecorder warnings;
  ASSERT_TRUE(Prepare(kPreparedScript)) << LogText().toStdString();
  // Nothing of the script ran while building.
  EXPECT_EQ(m_main->Ui().controlCount(), 0);

  ASSERT_TRUE(m_instance->RunMain()) << LogText().toStdString();
  SpinUntil([this] { return LogHas("later Welcome"); });
  EXPECT_TRUE(LogHas("main Welcome c")) << LogText().toStdString();
  EXPECT_TRUE(LogHas("later Welcome")) << LogText().toStdString();
  EXPECT_EQ(m_logThreads.last(), qApp->thread()) << "the delayed event ran on another thread";

  int controls = 0;
  for (const void* address : TKyrnLiveObjects::Snapshot()) {
    if (auto* control = dynamic_cast<TKyrnControl*>(static_cast<TKyrnObject*>(const_cast<void*>(address)))) {
      ++controls;
      EXPECT_EQ(control->Ui().thread(), qApp->thread());
      for (const QTimer* timer : control->Ui().findChildren<QTimer*>()) EXPECT_EQ(timer->thread(), qApp->thread());
    }
  }
  EXPECT_EQ(controls, 3);  // the main container, the image, the indicator
  m_view->grab();          // paints the bitmap
  EXPECT_EQ(warnings.Warnings(), QStringList());
}

TEST_F(PreparationThreadTest, AThrowingInitialValueIsLoggedAndMainDoesNotRun) {
  ASSERT_TRUE(Prepare(R"(
    int g_zero = 0;
    int g_broken = 1 / g_zero;
    void main() { Script.Print("main ran"); })"));
  EXPECT_FALSE(m_instance->RunMain());
  EXPECT_TRUE(ExceptionLogged("Divide by zero")) << LogText().toStdString();
  EXPECT_FALSE(LogHas("main ran"));
  // The globals run once: a second RunMain neither runs them again nor main.
  m_raw.clear();
  EXPECT_FALSE(m_instance->RunMain());
  EXPECT_FALSE(ExceptionLogged("Divide by zero"));
}

TEST_F(PreparationThreadTest, ADelayedEventAskedForOnAnotherThreadFiresOnTheUiThread) {
  const QtWarningRecorder warnings;
  ASSERT_TRUE(Prepare("void OnLater(Object@ caller) { Script.Print(\"later\"); } void main() {}"));
  ASSERT_TRUE(m_instance->RunMain());
  asIScriptFunction* later = Host()->Engine()->GetModule("MyModule")->GetFunctionByName("OnLater");
  ASSERT_NE(later, nullptr);
  OnWorkerThread([this, later] { Host()->SetDelayedEvent(1, later); });
  SpinUntil([this] { return LogHas("later"); });
  ASSERT_TRUE(LogHas("later"));
  EXPECT_EQ(m_logThreads.last(), qApp->thread());
  EXPECT_EQ(warnings.Warnings(), QStringList());
}
