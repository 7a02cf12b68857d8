#pragma once
// A script host over a view, for the tests and benchmarks that run scripts against controls: a
// view, a script instance whose main container fills the view, the script's log kept, and the
// script's functions called by name.

#include <string>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <kyrn_toolkit/ControlView.h>

#include "KyrnEvents.h"
#include "KyrnScriptGUI.h"
#include "KyrnScriptGUIControls.h"
#include "KyrnScriptInstance.h"
#include "core/KyrnScript.h"

class TScriptViewHost {
 public:
  // A view of `size`, shown on the screen when `shown` (painting then works as in a window).
  explicit TScriptViewHost(QSize size, bool shown = false) {
    m_view.resize(size);
    if (shown) m_view.show();
    Settle();
    m_instance = TKyrnScriptInstance::Create();
    TKyrnScriptLogHandler handler;
    handler.Handler = [this](const QString& line) { m_log += line.toStdString() + "\n"; };
    m_instance->SetLogHandler(handler);
    m_main = TKyrnScriptGUI::SetMainContainer(m_instance, m_view.root());
    Settle();
  }
  ~TScriptViewHost() {
    delete m_main.data();
    Settle();
    TKyrnScriptInstance::Destroy(m_instance);
    Settle();
  }
  TScriptViewHost(const TScriptViewHost&) = delete;
  TScriptViewHost& operator=(const TScriptViewHost&) = delete;

  // Builds `code` as the script's module and runs its main().
  bool Build(const std::string& code) {
    return m_instance->StartNewModule("Main") && m_instance->AddSectionFromMemory("main", code) &&
           m_instance->BuildModule() && m_instance->RunMain();
  }

  // Calls the script's function `name`, which takes nothing; false when it fails or is missing.
  bool Call(const char* name) {
    asIScriptModule* module = Module();
    if (module == nullptr) return false;
    TKyrnScriptFunction call;
    call.SetFunction(module->GetFunctionByName(name));
    call.BeginCall();
    return call.Execute();
  }

  // The value of the script's global int `name` (0 when there is none).
  int IntGlobal(const char* name) {
    asIScriptModule* module = Module();
    const int index = module != nullptr ? module->GetGlobalVarIndexByName(name) : -1;
    return index >= 0 ? *static_cast<const int*>(module->GetAddressOfGlobalVar(AngelScript::asUINT(index))) : 0;
  }

  // Runs what the event loop has for this thread, the deferred deletions and the pending
  // layouts, `turns` times.
  static void Settle(int turns = 1) {
    for (int turn = 0; turn < turns; ++turn) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      kyrn::ui::Control::flushPendingLayouts();
    }
  }

  const std::string& Log() const { return m_log; }
  kyrn::ui::ControlView& View() { return m_view; }
  TKyrnContainer& Main() { return *m_main; }
  TKyrnScriptInstance* Instance() { return m_instance; }

 private:
  asIScriptModule* Module() { return static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule"); }

  kyrn::ui::ControlView m_view;
  TKyrnScriptInstance* m_instance = nullptr;
  QPointer<TKyrnContainer> m_main;
  std::string m_log;
};
