#pragma once
// Command handling: a table of handlers keyed by (extension, category, command). Further
// commands of the client (navigation, script package download 0/145, content requests
// 0/90, ...) are added as rows in makeCommandTable().

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "options.h"
#include "session.h"
#include "wire.h"

namespace ts {

struct CommandRequest {
    Session& session;
    bool inform;                     // request type 6: nothing is answered
    std::string extension;
    std::uint8_t category = 0;
    std::uint8_t command = 0;
    Unpacker& fields;                // the command's own fields, after category and command
    const std::atomic<bool>& stop;   // server stopping or command connection gone
    Bytes body;                      // every byte after the extension name (category and
                                     // command included), for extensions of their own layout
};

// Sends the progress answers of an execute (status 1 and a float); does nothing for an inform.
class ProgressSink {
public:
    ProgressSink(std::function<bool(const Bytes&)> send, bool inform)
        : m_send(std::move(send)), m_inform(inform) {}
    bool progress(double value);

private:
    std::function<bool(const Bytes&)> m_send;
    bool m_inform;
};

// The extension of the client's program commands, and the answer statuses of the handlers.
inline constexpr const char* kProgramExtension = "velmora";
inline constexpr std::uint8_t kStatusOk = 0;
inline constexpr std::uint8_t kStatusBadFields = 2;

struct CommandResult {
    std::uint8_t status = 0;         // 0 ok; anything but 1 and 0 is an error
    Bytes fields;                    // result fields after the status byte
    bool unanswered = false;         // send no answer at all (the client waits in vain)
};

using CommandHandler = std::function<CommandResult(CommandRequest&, ProgressSink&)>;

class CommandTable {
public:
    void add(const std::string& extension, std::uint8_t category, std::uint8_t command, CommandHandler handler);
    // The handler of every command of `extension` that has no row of its own.
    void addExtension(const std::string& extension, CommandHandler handler);
    void setDefault(CommandHandler handler) { m_default = std::move(handler); }
    const CommandHandler& find(const std::string& extension, std::uint8_t category, std::uint8_t command) const;

private:
    using Key = std::tuple<std::string, std::uint8_t, std::uint8_t>;
    std::map<Key, CommandHandler> m_rows;
    std::map<std::string, CommandHandler> m_extensions;
    CommandHandler m_default;
};

// Extension of the test commands.
inline constexpr const char* kTestExtension = "test";
enum TestCommand : std::uint8_t {
    kEchoCommand = 1,        // result: the command's fields, byte for byte
    kProgressCommand = 2,    // uint8 K, uint16 step ms: K progress answers, then result uint8 K
    kSetFaultCommand = 3,    // ansistring fault faultList: faults of this session from now on
    kPushDataCommand = 4,    // string origin, uint8 code, binary payload: one data message now
    kDelayCommand = 5,       // uint16 ms: answers after that delay (no progress)
    kLastInformCommand = 6,  // result: the session's last inform (Session::lastInform)
    kPushDataBatchCommand = 7, // uint16 count, uint16 payload size, uint8 damage: one data
                               // message of `count` updates now (see pushDataBatch)
    kCommandLogCommand = 10, // result: the session's command log (Session::takeCommandLog)
    kSetContentCommand = 11, // uint8 type, uint8 version, binary body: this session's reply
                             // to the content request of that type from now on
    kSetAnswerCommand = 12,  // string extension, uint8 category, uint8 command, uint8 status,
                             // binary fields: this session's answer to that command from now on
                             // (status 255 and no fields: the command stays unanswered)
};

// True for the extension of the test commands, in any letter case.
bool isTestExtension(const std::string& extension);

// Damage of the message of kPushDataBatchCommand.
enum DataDamage : std::uint8_t {
    kDataIntact = 0,
    kDataSizePastEnd = 1,    // the last update announces one byte more than the message holds
    kDataCutOrigin = 2,      // the message ends inside the last update's origin
};

// The updates of kPushDataBatchCommand: update i has the origin "velmora", the code i mod 256
// and `size` payload bytes, byte j being (i + j) mod 256.
Bytes dataBatchMessage(std::uint16_t count, std::uint16_t size, std::uint8_t damage);

class CollaborationState;
CommandTable makeCommandTable(const Options& options, CollaborationState& collaboration);

}  // namespace ts
