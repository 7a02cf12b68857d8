#include "program_commands.h"

#include <cstdio>
#include <vector>

#include "script_package.h"

namespace ts {

namespace {

constexpr const char* kProgramExtension = "velmora";
constexpr std::uint8_t kContentRequest = 90;
constexpr std::uint8_t kVideoToScene = 73;
constexpr std::uint8_t kScriptPackage = 145;
constexpr std::uint8_t kPackageError = 1;
constexpr std::uint8_t kStatusOk = 0;
constexpr std::uint8_t kStatusBadFields = 2;

struct ContentRow {
    std::uint8_t type;
    std::uint8_t version;
    Bytes body;
};

// The project of the test server, one row per content type the client asks for while it
// prepares a session.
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
    };
    return rows;
}

CommandResult contentReply(int forcedStatus, CommandRequest& request)
{
    if (forcedStatus >= 0)
        return {kStatusOk, Packer().u8(static_cast<std::uint8_t>(forcedStatus)).take()};
    std::uint16_t marker = 0;
    std::uint8_t type = 0, version = 0;
    if (!request.fields.u16(marker) || !request.fields.u8(type) || !request.fields.u8(version))
        return {kStatusBadFields, {}};
    for (const ContentRow& row : contentTable()) {
        if (row.type == type)
            return {kStatusOk, Packer().u8(0).u8(row.version).raw(row.body).take()};
    }
    return {kStatusBadFields, {}};
}

CommandResult videoToScene(CommandRequest& request, ProgressSink&)
{
    std::uint16_t rawX = 0, rawY = 0;
    if (!request.fields.u16(rawX) || !request.fields.u16(rawY))
        return {kStatusBadFields, {}};
    const auto x = static_cast<std::int16_t>(rawX);
    const auto y = static_cast<std::int16_t>(rawY);
    if (x == kSceneNoPointX)
        return {kStatusOk, Packer().u8(1).take()};
    if (x == kSceneEmptyReplyX)
        return {kStatusOk, {}};
    Packer reply;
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
    if (!sessionPackageReply(folder, static_cast<std::uint8_t>(options.scriptDebug), options.scriptConstants, fields,
                             error)) {
        std::fprintf(stderr, "[testserver] script package: %s\n", error.c_str());
        return {kStatusOk, Packer().u8(kPackageError).take()};
    }
    return {kStatusOk, fields};
}

}  // namespace

void addProgramCommands(CommandTable& table, const Options& options)
{
    table.add(kProgramExtension, 0, kContentRequest,
              [status = options.contentStatus](CommandRequest& request, ProgressSink&) {
                  return contentReply(status, request);
              });
    table.add(kProgramExtension, 0, kScriptPackage,
              [options](CommandRequest&, ProgressSink&) { return scriptPackage(options); });
    table.add(kProgramExtension, 0, kVideoToScene, videoToScene);
}

}  // namespace ts
