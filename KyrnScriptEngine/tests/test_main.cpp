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
  // quiet machine, and several times that on a busy one or under the sanitizers. The client's
  // call limit (10 s) would then end some of them before they reach what they test, so the
  // tests' calls get a limit far above any of them; the tests of the limit itself set theirs.
  KyrnSetScriptCallLimit(std::chrono::minutes(3));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
