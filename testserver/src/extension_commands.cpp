/*
 * Registers two command handlers and answers them at once, ignoring the progress sink.
 * coreExtension reads a one-byte sub-code from the request body. It either looks a name up in
 * kKnownExtensions or pushes two save-status data updates to the requesting session before
 * answering. pictureExchange, registered as 255/0, returns the uploaded binary block unchanged, or
 * kFixedPicture when the upload is empty.
 */
#include "extension_commands.h"

#include <algorithm>
#include <cctype>

namespace ts {

namespace {


// Sub-codes 1 and 3 share one answer path; 2 is the only one that produces data updates, and any
// other value is rejected.
enum CoreSubCode : std::uint8_t { kIsAvailable = 1, kSaveProject = 2, kRequire = 3 };

constexpr std::uint8_t kSaving = 1;
constexpr std::uint8_t kSaved = 2;

// Compares case-insensitively, byte by byte, after checking the sizes, so "sensors" matches
// "Sensors" but "Sensor" never does; the lambda takes unsigned char so tolower never sees a
// negative value.
bool sameLetters(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool isKnownExtension(const std::string& name)
{
    return std::any_of(kKnownExtensions.begin(), kKnownExtensions.end(),
                       [&](const char* known) { return sameLetters(name, known); });
}

void pushSaveStatus(Session& session, std::uint8_t code)
{
    Packer message;
    appendDataUpdate(message, kCoreExtension, code, {});
    session.pushData(message.take());
}

CommandResult coreExtension(CommandRequest& request, ProgressSink&)
{
    Unpacker body(request.body);
    std::uint8_t subCode = 0;
    if (!body.u8(subCode))
        return {kStatusBadFields, {}};
    switch (subCode) {
    case kIsAvailable:
    case kRequire: {
        std::string name;
        if (!body.text(name))
            return {kStatusBadFields, {}};
        // The boolean is inverted on the wire: 0 means the name is known and 1 means it is not.
        return {kStatusOk, Packer().u8(isKnownExtension(name) ? 0 : 1).take()};
    }
    case kSaveProject:
        // The saving update is pushed before the saved one, and both go out before the OK answer
        // is returned.
        pushSaveStatus(request.session, kSaving);
        pushSaveStatus(request.session, kSaved);
        return {kStatusOk, {}};
    default:
        return {kStatusBadFields, {}};
    }
}

CommandResult pictureExchange(CommandRequest& request, ProgressSink&)
{
    Bytes picture;
    if (!request.fields.binary(picture))
        return {kStatusBadFields, {}};
    return {kStatusOk, Packer().binary(picture.empty() ? kFixedPicture : picture).take()};
}

}  // namespace

const Bytes kFixedPicture = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A,
    0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0xF8, 0xCF, 0x00, 0x04,
    0xFF, 0x19, 0x20, 0x14, 0x00, 0x1B, 0xF2, 0x03, 0xFD, 0x3E, 0x97, 0x5D, 0xA4, 0x00, 0x00, 0x00,
    0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

void addExtensionCommands(CommandTable& table)
{
    table.addExtension(kCoreExtension, coreExtension);
    table.add("velmora", 255, 0, pictureExchange);
}

}  // namespace ts
