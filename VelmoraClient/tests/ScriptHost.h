/*
 * Wraps one script instance for tests: the constructor sends every log line into a list, Run
 * builds and runs a source string as the main module, and Printed drops the build notice from that
 * list. The destructor destroys the instance, so copying is deleted to keep it from being
 * destroyed twice.
 */
#pragma once
// A script host whose messages (compiler, run-time, the script's Print) are collected.

#include <QStringList>
#include <string>

#include <KyrnScriptInstance.h>

class TestScriptHost {
 public:
  TestScriptHost() : m_instance(TKyrnScriptInstance::Create()) {
    TKyrnScriptLogHandler handler;
    // The lambda captures this, so the host must outlive any logging the instance does.
    handler.Handler = [this](const QString& line) { m_log.append(line); };
    m_instance->SetLogHandler(handler);
  }
  ~TestScriptHost() { TKyrnScriptInstance::Destroy(m_instance); }
  TestScriptHost(const TestScriptHost&) = delete;
  TestScriptHost& operator=(const TestScriptHost&) = delete;

  TKyrnScriptInstance& operator*() { return *m_instance; }
  TKyrnScriptInstance* operator->() { return m_instance; }

  // The steps run in order and stop at the first one that fails; a build error leaves RunMain
  // uncalled and the reason in Log().
  bool Run(const std::string& code) {
    return m_instance->StartNewModule("MainModule") && m_instance->AddSectionFromMemory("script", code) &&
           m_instance->BuildModule() && m_instance->RunMain();
  }
  // What the script printed (without the build message).
  QStringList Printed() const {
    QStringList lines = m_log;
    // removeAll drops every copy of the notice, not only the first.
    lines.removeAll("Script loaded and built successfully.");
    return lines;
  }
  QString Log() const { return m_log.join('\n'); }

 private:
  TKyrnScriptInstance* m_instance;
  QStringList m_log;
};
