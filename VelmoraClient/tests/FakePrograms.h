#pragma once
// Stand-ins for outside programs: a temporary folder put first on PATH for the life of the
// object, holding shell scripts under the names of the programs they replace.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// Sets an environment variable for the life of the object (unsets it when `value` is null).
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const QByteArray& value)
      : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
    qputenv(name, value);
  }
  ScopedEnvironment(const char* name, const char* value)
      : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
    if (value != nullptr)
      qputenv(name, value);
    else
      qunsetenv(name);
  }
  ~ScopedEnvironment() {
    if (m_had)
      qputenv(m_name, m_old);
    else
      qunsetenv(m_name);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* m_name;
  bool m_had;
  QByteArray m_old;
};

class FakePrograms {
 public:
  FakePrograms() : m_path("PATH", m_bin.path().toUtf8() + ":/usr/bin:/bin") {}

  // The program `name` runs `script` (shell) from now on.
  void Add(const QString& name, const QByteArray& script) {
    QFile file(m_bin.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write("#!/bin/sh\n" + script + "\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  }
  // A file in the programs' folder (for what they write).
  QString FilePath(const QString& name) const { return m_bin.filePath(name); }
  // Whether one of these programs runs now, as the system's process list tells. With the files
  // they write it shows at once, without waiting, whether one was started: look here first, as
  // a program that ends after the look has written its file before it ended.
  bool AnyRunning() const {
    const QByteArray folder = m_bin.path().toUtf8() + '/';
    for (const QString& process : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      QFile commandLine("/proc/" + process + "/cmdline");
      if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(folder)) return true;
    }
    return false;
  }

 private:
  QTemporaryDir m_bin;
  ScopedEnvironment m_path;
};
