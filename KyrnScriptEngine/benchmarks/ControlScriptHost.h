#pragma once
// The script host of the control benchmarks: a view, a script instance whose main container
// fills it, and the script's Prepare(), Untimed() and Timed() called by name; the benchmarks'
// clocks.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <kyrn_toolkit/ControlView.h>

#include "KyrnEvents.h"
#include "KyrnScriptGUI.h"
#include "KyrnScriptGUIControls.h"
#include "KyrnScriptInstance.h"
#include "core/KyrnScript.h"

namespace kyrn_control_bench {

using SteadyClock = std::chrono::steady_clock;

inline double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

constexpr const char* kPrelude = R"(
  Container@ Host;
  Container@ Other;
  void main() {}
  void Prepare() {
    @Host = Container(MainContainer);
    Host.Name = "Host";
    Host.SetPositionSize(0, 0, 400, 300);
    @Other = Container(MainContainer);
    Other.Name = "Other";
    Other.SetPositionSize(0, 0, 400, 300);
  }
)";

class ScriptHost {
 public:
  explicit ScriptHost(const std::string& body, int n, QSize view = QSize(400, 300)) {
    m_view.resize(view);
    m_instance = TKyrnScriptInstance::Create();
    TKyrnScriptLogHandler quiet;
    quiet.Handler = [this](const QString& line) { m_log += line.toStdString() + "\n"; };
    m_instance->SetLogHandler(quiet);
    m_main = TKyrnScriptGUI::SetMainContainer(m_instance, m_view.root());
    const std::string code = "const int N = " + std::to_string(n) + ";\n" + kPrelude + body;
    m_ready = m_instance->StartNewModule("MainModule") && m_instance->AddSectionFromMemory("script", code) &&
              m_instance->BuildModule() && m_instance->RunMain();
  }
  ~ScriptHost() {
    delete m_main.data();
    Settle();
    TKyrnScriptInstance::Destroy(m_instance);
  }

  bool Ready() const { return m_ready; }
  const std::string& Log() const { return m_log; }

  bool Call(const char* name) {
    asIScriptModule* module = static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule");
    if (module == nullptr) return false;
    TKyrnScriptFunction call;
    call.SetFunction(module->GetFunctionByName(name));
    call.BeginCall();
    return call.Execute();
  }

  // The value of the script's global int `name` (0 when there is none).
  int IntGlobal(const char* name) {
    asIScriptModule* module = static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule");
    const int index = module != nullptr ? module->GetGlobalVarIndexByName(name) : -1;
    return index >= 0 ? *static_cast<const int*>(module->GetAddressOfGlobalVar(AngelScript::asUINT(index))) : 0;
  }

  // Removes the containers a Prepare() made, with everything in them.
  void Clear() {
    for (const char* name : {"Host", "Other"}) delete m_main->findOwnedComponent(QString::fromLatin1(name));
    Settle();
  }

  static void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    kyrn::ui::Control::flushPendingLayouts();
  }

  // Settle() step by step; the longest step in seconds.
  static double SettleTimed() {
    double longest = 0;
    for (auto step : {+[] { QCoreApplication::processEvents(); },
                      +[] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); },
                      +[] { kyrn::ui::Control::flushPendingLayouts(); }}) {
      const auto start = SteadyClock::now();
      step();
      longest = std::max(longest, std::chrono::duration<double>(SteadyClock::now() - start).count());
    }
    return longest;
  }

  kyrn::ui::ControlView& View() { return m_view; }
  TKyrnContainer& Main() { return *m_main; }

 private:
  kyrn::ui::ControlView m_view;
  TKyrnScriptInstance* m_instance = nullptr;
  QPointer<TKyrnContainer> m_main;
  bool m_ready = false;
  std::string m_log;
};

}  // namespace kyrn_control_bench
