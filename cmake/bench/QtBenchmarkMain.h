#pragma once
// The main of a benchmark program that needs a Qt application (offscreen unless the
// environment chooses a platform).
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>

inline int KyrnRunQtBenchmarks(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
