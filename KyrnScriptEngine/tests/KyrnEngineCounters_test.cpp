// The engine's reference counters past a million: a script takes the count of one object's
// handles, of one class's instances or of one function's handles there within its memory
// budget, and the client stays up.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <QProcess>

#include "ChildTestRun.h"
#include "memory/KyrnEngineCounters.h"
#include "KyrnEngineTestHooks.h"
#include "KyrnScriptInstance.h"
#include "CasePrinting.h"

namespace {

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct CountCase {
  const char* name;
  const char* script;
};

// Each takes one counter of the engine past 1,000,000, and prints "done" at the end.
const CountCase kCounts[] = {
    {"HandlesToOneObjectFilledAtOnce",
     "class A {} void main() { A a; array<A@> h(1100000, a); Script.Print('done'); }"},
    {"HandlesToOneObjectOneByOne",
     "class A {} void main() { A a; array<A@> h(1100000); for (uint i = 0; i < h.length(); ++i) @h[i] = a;\n"
     "  h.resize(0); Script.Print('done'); }"},
    {"HandlesToOneObjectInMembers",
     "class A {} class H { A@ a0, a1, a2, a3, a4, a5, a6, a7, a8, a9; }\n"
     "void main() { A a; array<H@> k(110000); for (uint i = 0; i < k.length(); ++i) {\n"
     "  H h; @h.a0 = @h.a1 = @h.a2 = @h.a3 = @h.a4 = @h.a5 = @h.a6 = @h.a7 = @h.a8 = @h.a9 = a; @k[i] = h; }\n"
     "  Script.Print('done'); }"},
    {"InstancesOfOneClass",
     "class A { int x; } void main() { array<A@> k(1100000); for (uint i = 0; i < k.length(); ++i) @k[i] = A();\n"
     "  Script.Print('done'); }"},
    {"InstancesOfOneCollectedClass",
     "class Node { Node@ next; } void main() { array<Node@> k(1100000); for (uint i = 0; i < k.length(); ++i) @k[i] = Node();\n"
     "  Script.Print('done'); }"},
    {"ArraysOfOneType",
     "void main() { array<array<int>@> k(1100000); for (uint i = 0; i < k.length(); ++i) @k[i] = array<int>();\n"
     "  Script.Print('done'); }"},
    {"HandlesToOneFunction",
     "funcdef void F(); void f() {} void main() { array<F@> h(1100000, @f); Script.Print('done'); }"},
};

// Runs in a child process (below): one case on a host of its own, at the real memory budget.
TEST(EngineCountsPastAMillion, Child) {
  const QByteArray which = qgetenv("KYRN_COUNTS_CHILD");
  if (which.isEmpty()) GTEST_SKIP() << "runs only as the child";
  for (const CountCase& c : kCounts) {
    if (which != c.name) continue;
    TKyrnScriptInstance* host = TKyrnScriptInstance::Create();
    QString log;
    TKyrnScriptLogHandler handler;
    handler.Handler = [&log](const QString& line) { log += line + '\n'; };
    host->SetLogHandler(handler);
    const bool finished = host->StartNewModule("Main") && host->AddSectionFromMemory("main", c.script) &&
                          host->BuildModule() && host->RunMain();
    TKyrnScriptInstance::Destroy(host);
    std::printf("finished %d\n%s", finished ? 1 : 0, log.toUtf8().constData());
  }
}

class EngineCountsPastAMillion : public ::testing::TestWithParam<CountCase> {};

TEST_P(EngineCountsPastAMillion, LeaveTheClientUp) {
  if (!qEnvironmentVariableIsEmpty("KYRN_COUNTS_CHILD")) GTEST_SKIP();
  const ChildTestRun run = RunChildTest("EngineCountsPastAMillion.Child", "KYRN_COUNTS_CHILD", GetParam().name);
  ASSERT_TRUE(run.Finished) << run.Output.toStdString();
  EXPECT_FALSE(run.Crashed) << run.Output.toStdString();
  EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
  EXPECT_TRUE(run.Output.contains("finished 1\n")) << run.Output.toStdString();
  EXPECT_TRUE(run.Output.contains("done\n")) << run.Output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(All, EngineCountsPastAMillion, ::testing::ValuesIn(kCounts),
                         kyrn_testing::CaseName());

// The engine's counter operations are the package's wherever AngelScript calls them from: they
// are bound in the image that holds the package (the shared library in a program, the test
// program itself, which links the package's test build).
TEST(EngineCounters, AreThePackagesInThisProgram) {
  Dl_info package{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&KyrnScriptCallLimit), &package), 0);
  for (const char* symbol : {"_ZNK11AngelScript9asCAtomic3getEv", "_ZN11AngelScript9asCAtomic3setEj",
                             "_ZN11AngelScript9asCAtomic9atomicIncEv", "_ZN11AngelScript9asCAtomic9atomicDecEv"}) {
    void* bound = dlsym(RTLD_DEFAULT, symbol);
    ASSERT_NE(bound, nullptr) << symbol;
    Dl_info info{};
    ASSERT_NE(dladdr(bound, &info), 0) << symbol;
    EXPECT_STREQ(info.dli_fname, package.dli_fname) << symbol << " is bound in " << info.dli_fname;
  }
}

// Each start checks that the engine counts with the package's operations: so it does in this
// program, which loads the package first, and not in one that loads AngelScript first, where the
// check says so.
TEST(EngineCounters, TheStartsCheckSeesWhoseOperationsTheEngineCountsWith) {
  asIScriptEngine* engine = AngelScript::asCreateScriptEngine(ANGELSCRIPT_VERSION);
  EXPECT_TRUE(KyrnEngineCountersAreThePackages(engine));
  engine->ShutDownAndRelease();

  QProcess other;
  other.start(QStringLiteral(KYRN_COUNTERS_MISORDERED_FILE), {});
  ASSERT_TRUE(other.waitForFinished(60000));
  const QString printed = QString::fromUtf8(other.readAllStandardOutput());
  EXPECT_TRUE(printed.contains("bound in the package: 0\n")) << printed.toStdString();
  EXPECT_TRUE(printed.contains("the package's counters: 0\n")) << printed.toStdString();
}

}  // namespace
