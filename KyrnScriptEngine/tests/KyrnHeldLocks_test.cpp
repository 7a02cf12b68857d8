// The check of the sanitizer build that no lock of the package is held while script code or a
// collection runs: a thread that holds one and starts either ends the program, naming the place.
#include <gtest/gtest.h>

#include <mutex>

#include "KyrnHeldLocks.h"
#include "KyrnScriptMemory.h"
#include "ScriptTestFixture.h"

namespace {

using HeldLocks = ScriptHostTest;

TEST_F(HeldLocks, TheGuardsCountOnTheirThreadOnlyInTheCheckingBuild) {
  std::mutex plain;
  std::recursive_mutex recursive;
  {
    TKyrnLockGuard first(plain);
    TKyrnLockGuard second(recursive);
    TKyrnLockGuard again(recursive);
    EXPECT_EQ(TKyrnHeldLocks::Count(), kKyrnCountHeldLocks ? 3 : 0);
    TKyrnUniqueLock<std::recursive_mutex> unique(recursive);
    unique.unlock();
    EXPECT_EQ(TKyrnHeldLocks::Count(), kKyrnCountHeldLocks ? 3 : 0);
  }
  EXPECT_EQ(TKyrnHeldLocks::Count(), 0);
}

TEST_F(HeldLocks, AScriptCallOrAChargeUnderAPackageLockEndsTheProgram) {
  if (!kKyrnCountHeldLocks) GTEST_SKIP() << "the check is on in the sanitizer build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(Build("void main() {}"));
  std::mutex lock;
  EXPECT_DEATH(
      {
        TKyrnLockGuard guard(lock);
        m_instance->RunMain();
      },
      "A script call with 1 package lock");
  EXPECT_DEATH(
      {
        TKyrnLockGuard guard(lock);
        TKyrnScriptMemory::Charge(Host()->MemoryAccount(), 1);
      },
      "A charge that may collect the script's garbage with 1 package lock");
  // Without the lock both go on.
  EXPECT_TRUE(m_instance->RunMain());
  TKyrnScriptMemory::Charge(Host()->MemoryAccount(), 1);
  TKyrnScriptMemory::Credit(Host()->MemoryAccount(), 1);
}

}  // namespace
