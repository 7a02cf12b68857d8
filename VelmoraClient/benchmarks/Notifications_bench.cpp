// The dispatch of a plug-in extension's data update to the script's notification handlers,
// with N registrations of other extensions (one name each) besides the one the update names,
// for N = 1,000, 10,000 and 100,000. Counters: processor nanoseconds per update (ns_per_item)
// and the ratio to the same with 1,000 registrations (over_1000). Finding the update's handlers
// through the index costs the same at any N; a walk of every registration grows with N. The
// check in short (--size_ratios) holds the ratio at 16,000 registrations.
#include <QString>
#include <string>

#include "ListBench.h"
#include "SizeRatios.h"
#include "binding/Kyrn.h"
#include "connection/Commandsunit.h"
#include "modules/CustomCommandModule.h"
#include "utils/KyrnBuffers.h"

namespace velmora {
namespace {

constexpr int kUpdates = 20000;

// Processor nanoseconds per update dispatched to a module holding `registrations` of others.
double DispatchNsPerUpdate(uint32_t registrations) {
  LoadKyrnLibrary();
  TCommandHandler commands(nullptr);
  TCustomCommandModule module(commands);
  asIScriptFunction* none = nullptr;
  for (uint32_t i = 0; i < registrations; ++i) {
    TCustomCommandModule::AddNotifyEvent("Extension" + std::to_string(i), 1, none, &module);
  }
  TCustomCommandModule::AddNotifyEvent("Weather", 5, none, &module);
  kyrn_blob* raw = nullptr;
  kyrn_api.kyrn_blob_create(&raw);
  TKyrnBlobPtr payload(raw);
  kyrn_api.kyrn_blob_write_uint32(raw, 42);
  const QString origin = QStringLiteral("weather");
  // Each update's DataBlob goes to the live-object registry's quarantine when the handlers are
  // done: the dispatches pay for giving back their own blobs, and not for the older blocks
  // that theirs would push out of a quarantine the registrations filled (see OwnStorageNs).
  const double spent = list_bench::OwnStorageNs([&] {
    for (int i = 0; i < kUpdates; ++i) module.DispatchNotification(origin, 5, raw);
  });
  return spent / kUpdates;
}

void DispatchAmongRegistrations(benchmark::State& state) {
  kyrn_bench::RunAgainstBaseline(state, 1000, &DispatchNsPerUpdate);
}

BENCHMARK(DispatchAmongRegistrations)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
KYRN_SIZE_RATIO_CHECK(DispatchAmongRegistrations, &DispatchNsPerUpdate);

}  // namespace
}  // namespace velmora

KYRN_BENCHMARK_MAIN()
