#pragma once
// Loader unit of libkyrn_cli: the table of its 15 entry points and of the four it may lack.

#include <kyrn_cli.h>

#include <KyrnLibraryTable.h>

#define KYRN_CLI_API_FUNCTIONS(X)                                                               \
  X(kyrn_cli_init) X(kyrn_cli_uninit) X(kyrn_cli_connect) X(kyrn_cli_authenticate_pass)         \
  X(kyrn_cli_authenticate_userpass) X(kyrn_cli_receive_video) X(kyrn_cli_receive_audio)         \
  X(kyrn_cli_receive_data) X(kyrn_cli_create_command) X(kyrn_cli_send_command_execute)          \
  X(kyrn_cli_send_command_inform) X(kyrn_cli_disconnect) X(kyrn_cli_get_data) X(kyrn_cli_abort)  \
  X(kyrn_cli_send_command_execute_within)

// Bound where the library has them; the client does without them otherwise.
#define KYRN_CLI_API_OPTIONAL_FUNCTIONS(X)                                             \
  X(kyrn_cli_connect_failure) X(kyrn_cli_disconnect_unanswered) X(kyrn_cli_receive_video_sized) \
  X(kyrn_cli_set_video_output_size)
#define KYRN_CLI_API_ALL_FUNCTIONS(X) KYRN_CLI_API_FUNCTIONS(X) KYRN_CLI_API_OPTIONAL_FUNCTIONS(X)

namespace velmora {

struct TKyrnCliApi {
  KYRN_LIBRARY_TABLE_BODY_WITH_OPTIONAL(KYRN_CLI_API_FUNCTIONS, KYRN_CLI_API_OPTIONAL_FUNCTIONS)
};
extern TKyrnCliApi kyrn_cli_api;

// Loads "libkyrn_cli.so"; throws "Impossible to load the kyrn_cli library." or
// "Function <name> not found in libkyrn_cli.so".
void LoadKyrnCliLibrary();
void UnloadKyrnCliLibrary();

}  // namespace velmora
