#pragma once
// The server's built-in extension "kyrn" and the picture exchange 255/0.
//
// "kyrn" commands carry a one-byte sub-code instead of category and command:
//   1 {string name}  is the extension available: answer uint8 0 for a name of
//                    kKnownExtensions (any letter case), 1 for any other;
//   3 {string name}  require the extension: the same answers;
//   2                save the project (an inform): the data updates of origin "kyrn" with
//                    the codes 1 (saving) and then 2 (saved), empty payloads.
//   Another sub-code, or a name that cannot be read, gets the status 2.
// "velmora" 255/0 {binary picture}: answer binary, the picture as it came, or kFixedPicture
// when the upload is empty; status 2 when no binary block can be read.
//
// The log records these commands like any other (string extension, then the first two bytes
// as category and command when the command has two): a test overrides an answer with the
// key the log shows, e.g. {"kyrn", 1, 0x80 | name length} for a short name.

#include <array>
#include <cstdint>
#include <string>

#include "commands.h"

namespace ts {

inline constexpr const char* kCoreExtension = "kyrn";
inline constexpr std::array<const char*, 3> kKnownExtensions = {"Weather", "TrafficLights", "Sensors"};

// A 2 x 2 PNG picture (red and blue columns).
extern const Bytes kFixedPicture;

void addExtensionCommands(CommandTable& table);

}  // namespace ts
