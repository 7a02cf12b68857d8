#pragma once
// How far a script run raises the resident size of a whole process, at the real memory budget:
// the test starts a child process of the test program with the name of a case in an
// environment variable and a limited data segment (so that a run without a budget ends at the
// limit instead of taking the machine's memory); the child runs the case and reports whether
// it finished and its peak resident size over what it held before.

#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>

#include "ChildTestRun.h"
#include "base/KyrnAddressSanitizer.h"

// The sanitizer's own memory (shadow, quarantine) hides what the process holds: resident sizes
// mean something only in a build without it.
inline constexpr bool kKyrnResidentSizeMeaningful = !KYRN_ADDRESS_SANITIZER;

// What the process may hold past the budget: one piece in flight, and what the engine, Qt and
// the toolkit allocate beside what the script holds.
inline constexpr int64_t kKyrnResidentMarginMiB = 160;

// A field of /proc/self/status in KiB; -1 when missing.
inline int64_t KyrnStatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size()));
  }
  return -1;
}

// In the child: runs the case (true when it finished) and reports.
template <class Run>
void KyrnReportResident(Run&& run) {
  const int64_t before = KyrnStatusKiB("VmRSS");
  const bool finished = run();
  const int64_t peak = KyrnStatusKiB("VmHWM");
  std::printf("finished %d peak-over-start-KiB %lld peak-KiB %lld\n", finished ? 1 : 0,
              static_cast<long long>(peak - before), static_cast<long long>(peak));
  std::fflush(stdout);
}

struct TKyrnResidentRun {
  bool reported = false;
  bool finished = false;
  int64_t peakMiB = 0;       // over what the child held before the case
  int64_t wholePeakMiB = 0;  // of the whole child process
  std::string output;
};

// In the test: runs the test `childTest` of this program in a child with `variable` set to
// `name`, and reads its report.
inline TKyrnResidentRun KyrnRunResidentChild(const char* variable, const char* name, const char* childTest) {
  const ChildTestRun child = RunChildTest(QString::fromUtf8(childTest), variable, QString::fromUtf8(name), [] {
    const rlimit limit{rlim_t(3) << 30, rlim_t(3) << 30};
    setrlimit(RLIMIT_DATA, &limit);
  });
  TKyrnResidentRun run;
  run.output = child.Output.toStdString();
  const QRegularExpressionMatch match =
      QRegularExpression("finished (\\d) peak-over-start-KiB (-?\\d+) peak-KiB (\\d+)").match(child.Output);
  run.reported = match.hasMatch();
  run.finished = match.captured(1) == "1";
  run.peakMiB = match.captured(2).toLongLong() / 1024;
  run.wholePeakMiB = match.captured(3).toLongLong() / 1024;
  if (run.reported) {
    std::printf("[ resident ] %s: peak %lld MiB over the start, %lld MiB in all\n", name,
                static_cast<long long>(run.peakMiB), static_cast<long long>(run.wholePeakMiB));
  }
  return run;
}
