#pragma once
// The client's program commands (extension "velmora") that the test server answers with
// fixed data:
//
//   0/90  content request {uint16 1, uint8 type, uint8 version}: the reply of the content
//         table for the types 1 to 14 and 21, or of the shared content source (the
//         collaboration state: 19 and 20) {uint8 status 0, uint8 content version, body}, or
//         the one a test set for the session (test command 0/11, which wins); any other type
//         is answered with the error status 2.
//   0/73  video point to scene point {int16 x, int16 y}: {uint8 0, float X = x, Y = y,
//         Z = x + y, W = 1}. Three x values give the faulty answers a client must survive:
//         1000 the status 1 (no scene point), 1001 the status 0 and three floats only,
//         1002 an empty answer.
//   0/89  the running scenarios: the text "Morning|" (the first scenario of the content table).
//   0/145 the session's script package (script_package.h): built from --script-folder (the
//         sample session by default) with --script-debug and --script-constants, or one of
//         the hostile packages (--script-package hostile:NAME), or never answered
//         (--no-script-answer). A folder that is no package gets the package status 1.
//
// --content-status S answers every content request with {uint8 0, uint8 S} alone: the
// protocol's success, then the content status S (255 stands for an old server).

#include "commands.h"

namespace ts {

inline constexpr std::int16_t kSceneNoPointX = 1000;
inline constexpr std::int16_t kSceneShortReplyX = 1001;
inline constexpr std::int16_t kSceneEmptyReplyX = 1002;

// Contents that change while the server runs: {uint8 version, body} of a type, or false.
using ContentSource = std::function<bool(std::uint8_t type, Bytes& versionAndBody)>;

void addProgramCommands(CommandTable& table, const Options& options, ContentSource contents);

}  // namespace ts
