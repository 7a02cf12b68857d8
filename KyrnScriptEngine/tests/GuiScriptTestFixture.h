#pragma once
// A host with its main container in a shown view, a log that collects every line, and helpers
// to run scripts, find their controls by name, send input and look at the rendered result.

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <kyrn_toolkit/ControlView.h>

#include "KyrnBitmap.h"
#include "QStringPrinter.h"
#include "core/KyrnScript.h"
#include "KyrnScriptGUI.h"
#include "KyrnScriptGUIControls.h"

class GuiScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto before = TKyrnLiveObjects::Snapshot();
    m_before.insert(before.begin(), before.end());
    m_view = std::make_unique<kyrn::ui::ControlView>();
    m_view->resize(400, 300);
    m_view->show();
    ProcessEvents();
    m_instance = TKyrnScriptInstance::Create();
    TKyrnScriptLogHandler handler;
    handler.Handler = [this](const QString& line) { m_log.append(line); };
    m_instance->SetLogHandler(handler);
    m_main = TKyrnScriptGUI::SetMainContainer(m_instance, m_view->root());
    kyrn::ui::Control::flushPendingLayouts();
  }

  void TearDown() override {
    // Script windows belong to the application: close what the test left open.
    for (const void* address : TKyrnLiveObjects::Snapshot()) {
      if (m_before.count(address) != 0 || !TKyrnLiveObjects::IsLive(address)) continue;
      auto* object = static_cast<TKyrnObject*>(const_cast<void*>(address));
      if (auto* window = dynamic_cast<TKyrnWindow*>(object)) delete window;
    }
    delete m_main.data();
    m_view.reset();
    ProcessEvents();
    TKyrnScriptInstance::Destroy(m_instance);
    // Nothing a script call made may outlive it: argument objects, queued controls, windows.
    for (const void* address : TKyrnLiveObjects::Snapshot()) {
      EXPECT_NE(m_before.count(address), 0u) << "an object outlived the test";
    }
  }

  static void ProcessEvents() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    kyrn::ui::Control::flushPendingLayouts();
  }

  bool Build(const std::string& code) {
    return m_instance->StartNewModule("MainModule") && m_instance->AddSectionFromMemory("script", code) &&
           m_instance->BuildModule();
  }
  bool Run(const std::string& code) {
    const bool ok = Build(code) && m_instance->RunMain();
    kyrn::ui::Control::flushPendingLayouts();
    return ok;
  }

  // Runs a function of the built script as a script call of its own, then lets the event loop
  // finish what the call left (deferred deletions, layouts); false when the call failed.
  bool CallScript(const char* name) {
    asIScriptModule* module = static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule");
    if (module == nullptr) return false;
    TKyrnScriptFunction call;
    call.SetFunction(module->GetFunctionByName(name));
    call.BeginCall();
    const bool ok = call.Execute();
    ProcessEvents();
    return ok;
  }

  // Bitmaps a script made stay until the application frees them: frees every bitmap made
  // during the test but `kept` (controls' own bitmaps, which go with their controls).
  void FreeScriptBitmaps(const std::set<const TKyrnBitmap*>& kept) {
    std::vector<TKyrnBitmap*> made;
    for (const void* address : TKyrnLiveObjects::Snapshot()) {
      if (m_before.count(address) != 0 || !TKyrnLiveObjects::IsLive(address)) continue;
      auto* bitmap = dynamic_cast<TKyrnBitmap*>(static_cast<TKyrnObject*>(const_cast<void*>(address)));
      if (bitmap != nullptr && kept.count(bitmap) == 0) made.push_back(bitmap);
    }
    for (TKyrnBitmap* bitmap : made) delete bitmap;
  }

  // While it lives, closes every script window made during the test as soon as it shows, and
  // counts them: for tests in which no script code may get to wait for the user.
  class ShownWindowCloser {
   public:
    ShownWindowCloser(const std::unordered_set<const void*>& before, int periodMs) {
      QObject::connect(&m_timer, &QTimer::timeout, [this, &before] {
        for (const void* address : TKyrnLiveObjects::Snapshot()) {
          if (before.count(address) != 0 || !TKyrnLiveObjects::IsLive(address)) continue;
          auto* window = dynamic_cast<TKyrnWindow*>(static_cast<TKyrnObject*>(const_cast<void*>(address)));
          if (window != nullptr && window->isShown()) {
            ++m_closed;
            window->close();
          }
        }
      });
      m_timer.start(periodMs);
    }
    int Closed() const { return m_closed; }

   private:
    QTimer m_timer;
    int m_closed = 0;
  };

  // What the script printed (the build message left out).
  QStringList Printed() const {
    QStringList lines = m_log;
    lines.removeAll("Script loaded and built successfully.");
    return lines;
  }
  QString LogText() const { return m_log.join('\n'); }

  // A control below the main container by its component name; null when there is none.
  kyrn::ui::Control* Find(const QString& name, kyrn::ui::Control* from = nullptr) const {
    if (from == nullptr) from = m_main.data();
    for (int i = 0; i < from->controlCount(); ++i) {
      kyrn::ui::Control* child = from->controlAt(i);
      if (child->name() == name) return child;
      if (kyrn::ui::Control* found = Find(name, child)) return found;
    }
    return nullptr;
  }

  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {}) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(at), QPointF(m_view->viewport()->mapToGlobal(at)), button, held, modifiers);
    QApplication::sendEvent(m_view->viewport(), &event);
  }
  void Click(QPoint at) {
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton);
  }
  void Key(kyrn::ui::Control* target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
           const QString& text) {
    QKeyEvent event(type, key, modifiers, text);
    m_view->controlScene()->sendEvent(target, &event);
  }
  QImage Grab() const { return m_view->renderToImage(Qt::white); }

  std::unique_ptr<kyrn::ui::ControlView> m_view;
  TKyrnScriptInstance* m_instance = nullptr;
  QPointer<TKyrnContainer> m_main;
  QStringList m_log;
  std::unordered_set<const void*> m_before;
};
