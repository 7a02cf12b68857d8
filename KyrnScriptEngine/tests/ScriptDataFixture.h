#pragma once
// A host whose script lives in a package folder of its own, a fake dialog service, and
// helpers for the data types' tests.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "KyrnFile.h"
#include "KyrnFileDialogs.h"
#include "LiveObjectCleanup.h"
#include "ScriptTestFixture.h"

// Answers each dialog with the next prepared path ("" = cancelled) and records the filters.
class FakeFileDialogs : public TKyrnFileDialogService {
 public:
  QString SelectFileToOpen(const QString& filter) override { return Answer("open", filter); }
  QString SelectFileToSave(const QString& filter) override { return Answer("save", filter); }

  QStringList answers;
  QStringList calls;  // "open|<filter>" / "save|<filter>"

 private:
  QString Answer(const QString& kind, const QString& filter) {
    calls.append(kind + "|" + filter);
    return answers.isEmpty() ? QString() : answers.takeFirst();
  }
};

inline void WriteBytes(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

inline QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ScriptDataTest : public ScriptHostTest {
 protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    ASSERT_TRUE(m_root.isValid());
    m_package = m_root.filePath("package");
    m_outside = m_root.filePath("outside");
    QDir().mkpath(m_package);
    QDir().mkpath(m_outside);
    KyrnSetFileDialogs(&m_dialogs);
  }

  void TearDown() override {
    KyrnSetFileDialogs(nullptr);
    // Files own their URI copies: free the Files first so that the base class does not free
    // those copies a second time.
    DeleteNewObjectsOf<TKyrnFile>(m_before);
    ScriptHostTest::TearDown();
  }

  // Builds the code as the script file "<package>/game.velscript" and runs main.
  bool RunInPackage(const std::string& code) {
    const QString script = m_package + "/game.velscript";
    WriteBytes(script, QByteArray::fromStdString(code));
    return m_instance->StartNewModule("MainModule") && m_instance->AddSectionFromFile(script.toStdString()) &&
           m_instance->BuildModule() && m_instance->RunMain();
  }

  // The script exception line of the host's log carries this text.
  bool ExceptionLogged(const QString& text) const {
    return LogText().contains("A \"" + text + "\" exception has occured");
  }
  bool AppException() const { return ExceptionLogged("Caught an exception from the application"); }

  // Script string literal of a path.
  static std::string Quoted(const QString& path) { return std::string("\"").append(path.toStdString()).append("\""); }

  QTemporaryDir m_root;
  QString m_package;
  QString m_outside;
  FakeFileDialogs m_dialogs;
};
