#pragma once
// The script host of the control benchmarks: the shared host over a view, with the containers
// the script's Prepare() makes and its Untimed() and Timed() called by name; the benchmarks'
// clocks.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

#include "ScriptViewHost.h"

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

// The host with the prelude's containers, the script's own code after them and `N` set to `n`.
class ScriptHost : public TScriptViewHost {
 public:
  explicit ScriptHost(const std::string& body, int n, QSize view = QSize(400, 300)) : TScriptViewHost(view) {
    m_ready = Build("const int N = " + std::to_string(n) + ";\n" + kPrelude + body);
  }

  bool Ready() const { return m_ready; }

  // Removes the containers a Prepare() made, with everything in them.
  void Clear() {
    for (const char* name : {"Host", "Other"}) delete Main().findOwnedComponent(QString::fromLatin1(name));
    Settle();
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

 private:
  bool m_ready = false;
};

}  // namespace kyrn_control_bench
