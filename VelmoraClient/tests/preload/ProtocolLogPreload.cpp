// Preloaded into the client program by tests (LD_PRELOAD) to switch the protocol library's log
// on, which the program itself never does: its errors and debug lines go to the folder that
// VELMORA_TEST_PROTOCOL_LOG names. The program binds the protocol library later, and that
// library logs through the log library this one has loaded and configured.
#include <cstdlib>
#include <string>

#include <kyrn_log.h>

namespace {

__attribute__((constructor)) void SwitchTheProtocolLogOn() {
  const char* folder = std::getenv("VELMORA_TEST_PROTOCOL_LOG");
  if (folder == nullptr || *folder == '\0') return;
  std::string changed(folder);  // the library trims the folder in place
  kyrn_log_configure(changed.data(), KYRN_LOG_ERROR | KYRN_LOG_DEBUG);
}

}  // namespace
