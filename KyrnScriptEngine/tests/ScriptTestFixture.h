#pragma once
// A host with a log handler that collects every line, and helpers to build and run scripts.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <unordered_set>

#include "QStringPrinter.h"
#include "core/KyrnScript.h"
#include "KyrnScriptInstance.h"

class ScriptHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto before = TKyrnLiveObjects::Snapshot();
    m_before.insert(before.begin(), before.end());
    m_instance = TKyrnScriptInstance::Create();
    TKyrnScriptLogHandler handler;
    handler.Prefix = "[test] ";
    handler.Handler = [this](const QString& line) { m_raw.append(line); };
    m_instance->SetLogHandler(handler);
  }

  void TearDown() override {
    // Free what the test's scripts left, before the engine; freeing one may free others (what a
    // script object held), which are then no longer live.
    for (const void* address : TKyrnLiveObjects::Snapshot()) {
      if (m_before.count(address) == 0 && address != static_cast<TKyrnObject*>(Host()) &&
          TKyrnLiveObjects::IsLive(address)) {
        delete static_cast<TKyrnObject*>(const_cast<void*>(address));
      }
    }
    TKyrnScriptInstance::Destroy(m_instance);
  }

  TKyrnScript* Host() { return static_cast<TKyrnScript*>(m_instance); }

  // Lines without the handler's prefix.
  QStringList Log() const {
    QStringList lines;
    for (const QString& line : m_raw) lines.append(line.startsWith("[test] ") ? line.mid(7) : "<no prefix>" + line);
    return lines;
  }
  bool LogHas(const QString& text) const { return Log().contains(text); }
  QString LogText() const { return Log().join('\n'); }

  bool Build(const std::string& code, const std::string& section = "script") {
    return m_instance->StartNewModule("MainModule") && m_instance->AddSectionFromMemory(section, code) &&
           m_instance->BuildModule();
  }
  bool Run(const std::string& code) { return Build(code) && m_instance->RunMain(); }

  // Lines the script printed (everything but the build message).
  QStringList Printed() const {
    QStringList lines = Log();
    lines.removeAll("Script loaded and built successfully.");
    return lines;
  }

  // Runs the event loop until `done` holds, or a minute has passed: the deadline only keeps a
  // wait from hanging, far beyond what anything waited for takes on a loaded machine.
  static void SpinUntil(const std::function<bool()>& done, int ms = 60000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  TKyrnScriptInstance* m_instance = nullptr;
  QStringList m_raw;
  std::unordered_set<const void*> m_before;
};
