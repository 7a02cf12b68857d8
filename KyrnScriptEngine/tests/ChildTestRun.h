#pragma once
// Runs one test of this test program in a child process, for what must not happen in the
// program running the tests (an abort, a peak of memory): the child runs the test named by
// `filter` with the environment variable `variable` set to `value`, and the parent gets its exit
// and everything it wrote.

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <functional>

// How long a parent waits for its child: a guard against a hang only, far above what the
// heaviest child takes on a loaded machine (more than ten minutes at a load of 50).
inline constexpr int kChildTestHangGuardMs = 1500000;

struct ChildTestRun {
  bool Finished = false;  // it ended within the time given (exit code or signal)
  bool Crashed = false;   // ended by a signal (an abort among them)
  int ExitCode = -1;
  QString Output;
};

inline ChildTestRun RunChildTest(const QString& filter, const char* variable, const QString& value,
                                 const std::function<void()>& beforeExec = {}, int timeoutMs = kChildTestHangGuardMs) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromUtf8(variable), value);
  environment.remove("GTEST_TOTAL_SHARDS");
  environment.remove("GTEST_SHARD_INDEX");
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  if (beforeExec) child.setChildProcessModifier(beforeExec);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + filter});
  ChildTestRun run;
  run.Finished = child.waitForFinished(timeoutMs);
  if (!run.Finished) child.kill();
  child.waitForFinished(5000);
  run.Crashed = child.exitStatus() == QProcess::CrashExit;
  run.ExitCode = child.exitCode();
  run.Output = QString::fromUtf8(child.readAll());
  return run;
}
