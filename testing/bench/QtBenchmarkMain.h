#pragma once
// The main of a benchmark program that needs a Qt application (offscreen unless the
// environment chooses a platform): the size-ratio check with --size_ratios, else Google
// Benchmark (SizeRatios.h).
#include <QtWidgets/QApplication>
#include <cstdlib>

#include "SizeRatios.h"

inline int KyrnRunQtBenchmarks(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return kyrn_bench::KyrnBenchmarkMain(argc, argv);
}
