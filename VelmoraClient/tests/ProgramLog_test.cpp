// The program's standard error, offscreen against the test server on 127.0.0.1: at the default
// log level it tells what goes wrong and nothing else; the logging rules still open the rest.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "testserver_process.h"

namespace {

// Runs the program on `arguments` until its timed close, with `rules` as QT_LOGGING_RULES
// (empty: none), and gives its messages, one a line as "type|category|text".
QStringList ProgramMessages(const QStringList& arguments, const QString& rules) {
  QTemporaryDir folder;
  EXPECT_TRUE(folder.isValid());
  QProcess client;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_DATA_HOME", folder.filePath("data"));
  environment.insert("VELMORA_EXIT_AFTER_SECONDS", "2");
  // Nothing leaves the machine: the content site is a closed port here.
  environment.insert("VELMORA_CONTENT_SITE", "127.0.0.1:1");
  environment.insert("QT_MESSAGE_PATTERN", "%{type}|%{category}|%{message}");
  environment.remove("QT_LOGGING_CONF");
  if (rules.isEmpty()) {
    environment.remove("QT_LOGGING_RULES");
  } else {
    environment.insert("QT_LOGGING_RULES", rules);
  }
  const QString sanitizer = environment.value("ASAN_OPTIONS");
  environment.insert("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "detect_leaks=0");
  client.setProcessEnvironment(environment);
  client.start(QCoreApplication::applicationDirPath() + "/velmora-client", arguments);
  EXPECT_TRUE(client.waitForStarted(60000));
  if (!client.waitForFinished(60000)) {
    client.kill();
    client.waitForFinished(5000);
    ADD_FAILURE() << "the program did not end";
  }
  return QString::fromUtf8(client.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
}

QStringList LinesOfTypes(const QStringList& lines, const QStringList& types) {
  QStringList found;
  for (const QString& line : lines)
    if (types.contains(line.section('|', 0, 0))) found << line;
  return found;
}

// A start, a connect, a session's preparation and run and its end by the timed close say
// nothing below a warning; the rules show the debug lines that were there all along.
TEST(ProgramLog, AtTheDefaultLevelTheProgramSaysNothingUnlessSomethingIsWrong) {
  velmora::testserver::TestServerProcess server(
      {"--video", "h264", "--width", "320", "--height", "240", "--fps", "30", "--audio", "none"});
  ASSERT_TRUE(server.started()) << server.error();
  const QStringList arguments{QString("kyrn://127.0.0.1:%1").arg(server.port())};

  const QStringList quiet = ProgramMessages(arguments, {});
  EXPECT_EQ(LinesOfTypes(quiet, {"debug", "info"}), QStringList{}) << quiet.join('\n').toStdString();

  const QStringList told = ProgramMessages(arguments, "velmora.*.debug=true");
  EXPECT_TRUE(told.contains("debug|velmora.localization|Added language from locale")) << told.join('\n').toStdString();
}

}  // namespace
