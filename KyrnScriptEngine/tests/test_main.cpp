// Test main of the script engine package: a GUI application on the offscreen platform, so
// that units with dialogs or bitmaps run headless.
#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

#include "KyrnEngineTestHooks.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The scripts of these tests fill budgets, bitmaps and queues: work of a second or two on a
  // quiet machine, and a hundred times that under the sanitizers on a machine with six times
  // more work than cores (over three minutes, seen). The client's call limit (10 s) would end
  // them before they reach what they test, so the tests' calls get one that only guards
  // against a hang, under ctest's time-out of a shard; the tests of the limit set their own.
  KyrnSetScriptCallLimit(std::chrono::minutes(15));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
