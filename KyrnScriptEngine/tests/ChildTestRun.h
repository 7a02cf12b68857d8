#pragma once
// Runs one test of this test program in a child process, for what must not happen in the
// program running the tests (an abort, a peak of memory): the child runs the test named by
// `filter` with the environment variable `variable` set to `value`, and the parent gets its exit
// and everything it wrote.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <unistd.h>

#include <functional>

// How much processor time a child may use before its parent takes it for a hang: far above what
// the heaviest child uses (some 270 s in the plain tree). Processor time, not the wall clock: a
// loaded machine stretched the heaviest child past 25 minutes of wall time, and ctest's own time
// limit still ends a child that waits forever.
inline constexpr double kChildTestProcessorGuardSeconds = 3600;

// The processor time `pid` has used (user and system, its own threads), or -1 once it is gone.
inline double ChildProcessorSeconds(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray line = stat.readAll();
  // The fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  const double ticks = fields[11].toDouble() + fields[12].toDouble();
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Waits for a started child to end; kills it once it has used more processor time than
// `guardSeconds`. True when it ended of itself.
inline bool WaitForChildTest(QProcess& child, double guardSeconds = kChildTestProcessorGuardSeconds) {
  while (!child.waitForFinished(1000)) {
    if (child.state() == QProcess::NotRunning) return true;
    if (ChildProcessorSeconds(child.processId()) > guardSeconds) {
      child.kill();
      child.waitForFinished(5000);
      return false;
    }
  }
  return true;
}

struct ChildTestRun {
  bool Finished = false;  // it ended within the time given (exit code or signal)
  bool Crashed = false;   // ended by a signal (an abort among them)
  int ExitCode = -1;
  QString Output;
};

inline ChildTestRun RunChildTest(const QString& filter, const char* variable, const QString& value,
                                 const std::function<void()>& beforeExec = {},
                                 double guardSeconds = kChildTestProcessorGuardSeconds) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromUtf8(variable), value);
  environment.remove("GTEST_TOTAL_SHARDS");
  environment.remove("GTEST_SHARD_INDEX");
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  if (beforeExec) child.setChildProcessModifier(beforeExec);
  // The child names the cases it skipped whatever the caller's environment asks.
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + filter, "--gtest_brief=0"});
  ChildTestRun run;
  run.Finished = WaitForChildTest(child, guardSeconds);
  run.Crashed = child.exitStatus() == QProcess::CrashExit;
  run.ExitCode = child.exitCode();
  run.Output = QString::fromUtf8(child.readAll());
  return run;
}
