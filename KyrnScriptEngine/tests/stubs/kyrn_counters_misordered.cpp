// A program that loads AngelScript before the script engine package (its link order), so that
// the engine's library binds its own reference counters rather than the package's: prints where
// the counters' operations are bound and what the package's start check answers.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "memory/KyrnEngineCounters.h"

int main() {
  Dl_info info{};
  void* bound = dlsym(RTLD_DEFAULT, "_ZN11AngelScript9asCAtomic9atomicIncEv");
  const bool inPackage = bound != nullptr && dladdr(bound, &info) != 0 &&
                         std::string(info.dli_fname).find("libKyrnScriptEngine") != std::string::npos;
  std::printf("bound in the package: %d\n", inPackage ? 1 : 0);
  asIScriptEngine* engine = AngelScript::asCreateScriptEngine(ANGELSCRIPT_VERSION);
  std::printf("the package's counters: %d\n", KyrnEngineCountersAreThePackages(engine) ? 1 : 0);
  engine->ShutDownAndRelease();
  return 0;
}
