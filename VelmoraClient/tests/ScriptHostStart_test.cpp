// The script host made ahead while a session's preparation waits for the server.
#include <gtest/gtest.h>

#include <KyrnScriptInstance.h>

#include "session/ScriptHostStart.h"

namespace velmora {
namespace {

// A host never taken is destroyed once, through the UI-thread runner; a taken one is the
// caller's, whole (it builds and runs a script), and the runner is not called for it.
TEST(ScriptHostStart, AnUntakenHostIsDestroyedThroughTheRunnerATakenOneIsTheCallers) {
  for (const bool take : {false, true}) {
    SCOPED_TRACE(take ? "taken" : "not taken");
    int runs = 0;
    TKyrnScriptInstance* taken = nullptr;
    {
      TScriptHostStart start([&runs](const std::function<void()>& work) {
        ++runs;
        work();
      });
      if (take) taken = start.Take();
    }
    EXPECT_EQ(runs, take ? 0 : 1);
    if (!take) continue;
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(taken->StartNewModule("MainModule") && taken->AddSectionFromMemory("script", "void main() {}") &&
                taken->BuildModule() && taken->RunMain());
    TKyrnScriptInstance::Destroy(taken);
  }
}

}  // namespace
}  // namespace velmora
