/*
 * Builds the table that maps a command's extension, category and command number to the handler
 * that answers it, and defines the handlers of the test extension. makeCommandTable registers
 * single rows, whole-extension handlers and a default. CommandTable::find picks among them per
 * request, ignoring letter case. Each handler reads its fields from the request's Unpacker and
 * returns a status with packed result fields. Handlers that wait poll the request's stop flag so a
 * stopping server or a lost connection ends them early.
 */
#include "commands.h"

#include "collaboration_state.h"
#include "extension_commands.h"
#include "program_commands.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

namespace ts {

namespace {

std::string lowerCase(std::string s)
{
    // The cast to unsigned char keeps bytes above 127 valid for std::tolower, which is undefined
    // for negative values other than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Sleeps ms in short steps; false when stopped meanwhile.
bool interruptibleSleep(int ms, const std::atomic<bool>& stop)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (stop.load())
            return false;
        // Each nap is at most 20 ms and never past the deadline, so 50 ms sleeps 20, 20 and 10 ms,
        // checking the stop flag before each.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), deadline - std::chrono::steady_clock::now()));
    }
    return !stop.load();
}


CommandResult echo(CommandRequest& request, ProgressSink&)
{
    return {kStatusOk, request.fields.rest()};
}

CommandResult progressThenResult(CommandRequest& request, ProgressSink& sink)
{
    // count is required; stepMs keeps 100 if the optional u16 is missing.
    std::uint8_t count = 0;
    std::uint16_t stepMs = 100;
    if (!request.fields.u8(count))
        return {kStatusBadFields, {}};
    request.fields.u16(stepMs);   // optional
    for (int i = 1; i <= count; ++i) {
        if (!interruptibleSleep(stepMs, request.stop))
            return {kStatusBadFields, {}};
        // Progress is i/(count+1), so it never reaches 1: count 3 reports 0.25, 0.5 and 0.75. A
        // stop or a failed send ends the command with kStatusBadFields and no result.
        if (!sink.progress(static_cast<double>(i) / (count + 1)))
            return {kStatusBadFields, {}};
    }
    return {kStatusOk, Packer().u8(count).take()};
}

CommandResult setFault(CommandRequest& request, ProgressSink&)
{
    std::string faultList, error;
    // If the text field itself is missing, error is still empty and the answer carries an empty
    // text.
    if (!request.fields.text(faultList) || !request.session.addFaults(faultList, error))
        return {kStatusBadFields, Packer().text(error).take()};
    return {kStatusOk, {}};
}

CommandResult pushData(CommandRequest& request, ProgressSink&)
{
    std::string origin;
    std::uint8_t code = 0;
    Bytes payload;
    if (!request.fields.text(origin) || !request.fields.u8(code) || !request.fields.binary(payload))
        return {kStatusBadFields, {}};
    Packer message;
    appendDataUpdate(message, origin, code, payload);
    request.session.pushData(message.take());
    return {kStatusOk, {}};
}

CommandResult lastInform(CommandRequest& request, ProgressSink&)
{
    return {kStatusOk, request.session.lastInform()};
}

CommandResult commandLog(CommandRequest& request, ProgressSink&)
{
    return {kStatusOk, request.session.takeCommandLog()};
}

CommandResult setContent(CommandRequest& request, ProgressSink&)
{
    std::uint8_t type = 0, version = 0;
    Bytes body;
    if (!request.fields.u8(type) || !request.fields.u8(version) || !request.fields.binary(body))
        return {kStatusBadFields, {}};
    // The stored reply is the version byte followed by the body bytes.
    request.session.setContent(type, Packer().u8(version).raw(body).take());
    return {kStatusOk, {}};
}

CommandResult setAnswer(CommandRequest& request, ProgressSink&)
{
    std::string extension;
    std::uint8_t category = 0, command = 0, status = 0;
    Bytes fields;
    if (!request.fields.text(extension) || !request.fields.u8(category) || !request.fields.u8(command) ||
        !request.fields.u8(status) || !request.fields.binary(fields))
        return {kStatusBadFields, {}};
    // Only status 255 with no fields at all stores an empty answer; 255 with fields is packed like
    // any other status.
    const bool unanswered = status == 255 && fields.empty();
    request.session.setAnswer(extension, category, command,
                              unanswered ? Bytes{} : Packer().u8(status).raw(fields).take());
    return {kStatusOk, {}};
}

CommandResult pushDataBatch(CommandRequest& request, ProgressSink&)
{
    std::uint16_t count = 0, size = 0;
    std::uint8_t damage = 0;
    // damage above kDataCutOrigin is rejected, so only 0, 1 and 2 reach dataBatchMessage.
    if (!request.fields.u16(count) || !request.fields.u16(size) || !request.fields.u8(damage) ||
        damage > kDataCutOrigin)
        return {kStatusBadFields, {}};
    request.session.pushData(dataBatchMessage(count, size, damage));
    return {kStatusOk, {}};
}

CommandResult delayedAnswer(CommandRequest& request, ProgressSink&)
{
    std::uint16_t ms = 0;
    if (!request.fields.u16(ms))
        return {kStatusBadFields, {}};
    // The result of the sleep is ignored: a stopped delay still answers ok.
    interruptibleSleep(ms, request.stop);
    return {kStatusOk, {}};
}

// Commands nobody wrote a row for: success with no result fields.
CommandResult defaultAnswer(CommandRequest&, ProgressSink&)
{
    return {kStatusOk, {}};
}

}  // namespace

Bytes dataBatchMessage(std::uint16_t count, std::uint16_t size, std::uint8_t damage)
{
    Packer message;
    // One buffer is reused and refilled for every update; the byte cast wraps, so with size 2
    // update 1 carries {1, 2} and update 255 carries {255, 0}. count 0 gives an empty message.
    Bytes payload(size);
    for (std::uint16_t i = 0; i < count; ++i) {
        for (std::uint16_t j = 0; j < size; ++j)
            payload[j] = static_cast<std::uint8_t>(i + j);
        const bool last = i + 1 == count;
        if (last && damage == kDataCutOrigin) {
            // The length prefix announces 7 bytes but only 3 follow, and nothing is written after
            // them.
            message.lengthPrefix(7).raw(reinterpret_cast<const std::uint8_t*>("vel"), 3);
        } else if (last && damage == kDataSizePastEnd) {
            // The update is written field by field so its size field can claim size + 1 while only
            // size payload bytes follow.
            message.text("velmora").u8(static_cast<std::uint8_t>(i)).u32(size + 1u).raw(payload);
        } else {
            appendDataUpdate(message, "velmora", static_cast<std::uint8_t>(i), payload);
        }
    }
    return message.take();
}

bool ProgressSink::progress(double value)
{
    // For an inform nothing is sent and true is returned, so handlers keep going as if the client
    // received it.
    if (m_inform)
        return true;
    return m_send(Packer().u8(1).fixedFloat(value).take());
}

void CommandTable::add(const std::string& extension, std::uint8_t category, std::uint8_t command, CommandHandler handler)
{
    // Assignment through operator[] means a later add with the same key replaces the earlier
    // handler.
    m_rows[Key{lowerCase(extension), category, command}] = std::move(handler);
}

void CommandTable::addExtension(const std::string& extension, CommandHandler handler)
{
    m_extensions[lowerCase(extension)] = std::move(handler);
}

bool isTestExtension(const std::string& extension)
{
    return lowerCase(extension) == kTestExtension;
}

const CommandHandler& CommandTable::find(const std::string& extension, std::uint8_t category, std::uint8_t command) const
{
    const std::string name = lowerCase(extension);
    // Lookup order: an exact row, then the extension's catch-all, then the default, which is empty
    // until setDefault is called.
    if (auto row = m_rows.find(Key{name, category, command}); row != m_rows.end())
        return row->second;
    auto whole = m_extensions.find(name);
    return whole == m_extensions.end() ? m_default : whole->second;
}

CommandTable makeCommandTable(const Options& options, CollaborationState& collaboration)
{
    CommandTable table;
    table.add(kTestExtension, 0, kEchoCommand, echo);
    table.add(kTestExtension, 0, kProgressCommand, progressThenResult);
    table.add(kTestExtension, 0, kSetFaultCommand, setFault);
    table.add(kTestExtension, 0, kPushDataCommand, pushData);
    table.add(kTestExtension, 0, kDelayCommand, delayedAnswer);
    table.add(kTestExtension, 0, kLastInformCommand, lastInform);
    table.add(kTestExtension, 0, kPushDataBatchCommand, pushDataBatch);
    table.add(kTestExtension, 0, kCommandLogCommand, commandLog);
    table.add(kTestExtension, 0, kSetContentCommand, setContent);
    table.add(kTestExtension, 0, kSetAnswerCommand, setAnswer);
    // The lambda holds collaboration by reference, so the CollaborationState must outlive the
    // returned table.
    addProgramCommands(table, options, [&collaboration](std::uint8_t type, Bytes& versionAndBody) {
        return collaboration.content(type, versionAndBody);
    });
    collaboration.addCommands(table);
    addExtensionCommands(table);
    // The default is set last, after every row and extension handler is registered.
    table.setDefault(defaultAnswer);
    return table;
}

}  // namespace ts
