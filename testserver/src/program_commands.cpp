/*
 * Registers handlers for four program-extension commands: content requests, the script package,
 * video-point-to-scene conversion and the running scenarios. A content reply comes from the
 * session first, then from the supplied ContentSource, then from a fixed table built once. Options
 * copied at registration can force a content status, suppress the package answer or swap in a
 * hostile package. Each handler returns a CommandResult holding a status and packed reply fields.
 */
#include "program_commands.h"

#include <cstdio>
#include <vector>

#include "script_package.h"

namespace ts {

namespace {

constexpr std::uint8_t kContentRequest = 90;
constexpr std::uint8_t kVideoToScene = 73;
constexpr std::uint8_t kRunningScenarios = 89;
constexpr std::uint8_t kScriptPackage = 145;
// First reply byte of a 0/145 answer when the session package cannot be built.
constexpr std::uint8_t kPackageError = 1;

struct ContentRow {
    std::uint8_t type;
    std::uint8_t version;
    Bytes body;
};

// The project of the test server, one row per content type: those the client asks for while
// it prepares a session, then the lists a session script asks for.
const std::vector<ContentRow>& contentTable()
{
    static const std::vector<ContentRow> rows = {
        {1, 1, Packer().u16(6).u16(1).take()},                       // server version 6.1
        {2, 1, Packer().u8(1).u8(1).u8(1).take()},                   // one stream of each kind
        {3, 1, Packer().u8(4).take()},                               // control: always
        {4, 2, Packer().text("Test project").text("A synthetic project of the test server")
                   .text("Velmora test server").binary(Bytes{}).u8(0).take()},
        {5, 1, Packer().u8(0).u8(1).u8(0).take()},                   // mode, traffic, environment
        {6, 2, Packer().u16(0x3FFF).take()},                         // every permission bit
        {7, 1, Packer().u32(3).text("Entrance").text("Bridge").text("Tower").take()},
        {8, 1, Packer().u32(2)
                   .text("Main street").u32(1).fixedFloat(420.5).fixedFloat(13.5).fixedFloat(1.75).u8(0)
                   .text("Forest track").u32(2).fixedFloat(980).fixedFloat(8.25).fixedFloat(1.75).u8(1).take()},
        {9, 1, Packer().u32(2).text("Car").u32(1).text("Bus").u32(2).take()},
        {10, 1, Packer().u32(1).text("Overview").u32(1).fixedFloat(25).fixedFloat(120).take()},
        {11, 2, Packer().u32(2).text("Doors").text("Fountain").u32(1).text("Crane").u32(7).take()},
        {12, 1, Packer().u32(2).text("Morning").text("Rush hour").take()},
        {13, 1, Packer().u32(2).text("Existing").text("Project").take()},
        {14, 2, Packer().u32(2).text("All").u32(1).text("Buildings only").u32(2).u32(1).take()},
        {21, 1, Packer().u32(2).u8(1).u8(7).u32(11).text("Office").u8(1).u8(14).u32(12).text("Oak").take()},
    };
    return rows;
}

CommandResult contentReply(int forcedStatus, const ContentSource& contents, CommandRequest& request)
{
    // A forced status makes the whole reply that one byte, sent before the fields are read, so
    // malformed requests get it too.
    if (forcedStatus >= 0)
        return {kStatusOk, Packer().u8(static_cast<std::uint8_t>(forcedStatus)).take()};
    std::uint16_t marker = 0;
    std::uint8_t type = 0, version = 0;
    if (!request.fields.u16(marker) || !request.fields.u8(type) || !request.fields.u8(version))
        return {kStatusBadFields, {}};
    Bytes set;
    // Session content takes precedence over the ContentSource, which takes precedence over the
    // table. Sets from either source follow the 0 byte as they are, while table rows get their
    // version byte inserted.
    if (request.session.content(type, set) || contents(type, set))
        return {kStatusOk, Packer().u8(0).raw(set).take()};
    for (const ContentRow& row : contentTable()) {
        if (row.type == type)
            return {kStatusOk, Packer().u8(0).u8(row.version).raw(row.body).take()};
    }
    // A type in none of the sources is answered like malformed fields.
    return {kStatusBadFields, {}};
}

CommandResult videoToScene(CommandRequest& request, ProgressSink&)
{
    std::uint16_t rawX = 0, rawY = 0;
    if (!request.fields.u16(rawX) || !request.fields.u16(rawY))
        return {kStatusBadFields, {}};
    // The coordinates arrive as u16 and are read as signed, so 0xFFFF becomes -1. Special x values
    // select the test replies below.
    const auto x = static_cast<std::int16_t>(rawX);
    const auto y = static_cast<std::int16_t>(rawY);
    if (x == kSceneNoPointX)
        return {kStatusOk, Packer().u8(1).take()};
    if (x == kSceneEmptyReplyX)
        return {kStatusOk, {}};
    Packer reply;
    // The normal reply is 0, x, y, x+y, then 1; e.g. x=10, y=20 gives 10, 20, 30, 1. The
    // short-reply x leaves off the final 1.
    reply.u8(0).fixedFloat(x).fixedFloat(y).fixedFloat(x + y);
    if (x != kSceneShortReplyX)
        reply.fixedFloat(1);
    return {kStatusOk, reply.take()};
}

CommandResult scriptPackage(const Options& options)
{
    if (options.noScriptAnswer)
        return {kStatusOk, {}, true};
    if (!options.hostilePackage.empty())
        return {kStatusOk, findHostilePackage(options.hostilePackage)->reply()};
    const std::string folder = options.scriptFolder.empty() ? defaultSessionFolder() : options.scriptFolder;
    Bytes fields;
    std::string error;
    // On failure the error is logged, and the client still gets status ok, with the single
    // kPackageError byte as the whole reply.
    if (!sessionPackageReply(folder, static_cast<std::uint8_t>(options.scriptDebug), options.scriptConstants, fields,
                             error)) {
        std::fprintf(stderr, "[testserver] script package: %s\n", error.c_str());
        return {kStatusOk, Packer().u8(kPackageError).take()};
    }
    return {kStatusOk, fields};
}

}  // namespace

void addProgramCommands(CommandTable& table, const Options& options, ContentSource contents)
{
    table.add(kProgramExtension, 0, kContentRequest,
              [status = options.contentStatus, contents = std::move(contents)](CommandRequest& request, ProgressSink&) {
                  return contentReply(status, contents, request);
              });
    table.add(kProgramExtension, 0, kScriptPackage,
              [options](CommandRequest&, ProgressSink&) { return scriptPackage(options); });
    table.add(kProgramExtension, 0, kVideoToScene, videoToScene);
    // The first of the project's scenarios runs.
    table.add(kProgramExtension, 0, kRunningScenarios,
              [](CommandRequest&, ProgressSink&) { return CommandResult{kStatusOk, Packer().text("Morning|").take()}; });
}

}  // namespace ts
