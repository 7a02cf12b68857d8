#include "chaos.h"

#include <array>
#include <string>

#include "session.h"

namespace ts {

namespace {

constexpr const char* kProgram = "velmora";
const std::array<const char*, 4> kUserNames = {"ann", "bob", "carl", "dora"};

void stamp(Packer& out) { out.dateTime(2026, 12, 14, 10, 20, 30); }

// A model record: type, category, id, name.
void model(Packer& out, std::uint32_t id, std::uint8_t category)
{
    out.u8(1).u8(category).u32(id).text("Model " + std::to_string(id));
}

// A conference message record of the message lists: date, author and the kind's own fields.
void message(Packer& out, std::uint8_t kind, const std::string& author)
{
    stamp(out);
    out.text(author);
    if (kind == 0)
        out.text("hello from " + author);
    if (kind == 1)
        out.text("Notes").u32(1);
}

}  // namespace

ChaosData::ChaosData(std::uint64_t seed, std::uint64_t session)
    : m_random(seed * 0x9E3779B97F4A7C15ull + session)
{
    m_endAfter = pick(20, 160);
    m_ending = pick(0, 1) == 0 ? Ending::DropChannel : Ending::EndSession;
}

std::uint32_t ChaosData::pick(std::uint32_t lo, std::uint32_t hi)
{
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(m_random);
}

Bytes ChaosData::randomBytes(std::size_t most)
{
    Bytes bytes(pick(0, static_cast<std::uint32_t>(most)));
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(pick(0, 255));
    return bytes;
}

// One well-formed update of a code whose handling frees or replaces what a script may hold.
Bytes ChaosData::wellFormed(std::uint8_t& code)
{
    Packer out;
    const std::uint32_t modelId = pick(0, 3) == 0 ? pick(100, 140) : pick(11, 12);
    const std::string user = kUserNames[pick(0, kUserNames.size() - 1)];
    switch (pick(0, 12)) {
    case 0: case 1: {   // a selection, or none
        code = 56;
        const bool selected = pick(0, 2) != 0;
        out.u8(selected ? 1 : 0);
        if (selected) {
            out.u32(modelId);
            for (int i = 0; i < 4; ++i)
                out.fixedFloat(double(pick(0, 2000)) / 10.0);
        }
        break;
    }
    case 2:   // a new model
        code = 57;
        model(out, pick(100, 140), static_cast<std::uint8_t>(pick(0, 20)));
        break;
    case 3:   // a model's thumbnail (rarely a picture)
        code = 58;
        out.u32(modelId).binary(randomBytes(16));
        break;
    case 4:   // a model's update
        code = 60;
        model(out, modelId, static_cast<std::uint8_t>(pick(0, 20)));
        break;
    case 5:   // collaboration: an icon comes or goes
        code = 41;
        if (pick(0, 1) == 0) {
            out.u8(0).u8(1).u32(pick(1, 30)).text("icon").text(user).u8(1).u8(2).u8(3).u32(20);
            for (int i = 0; i < 5; ++i)
                out.fixedFloat(0);
            stamp(out);
            stamp(out);
        } else {
            out.u8(2).u8(1).u32(pick(1, 30));
        }
        break;
    case 6:   // collaboration: a content comes or goes
        code = 41;
        if (pick(0, 1) == 0) {
            out.u8(4).u8(1).text("Notes").u32(pick(1, 30)).text("note").text(user);
            stamp(out);
            stamp(out);
            out.u32(pick(0, 30));
        } else {
            out.u8(9).u8(1).text("Notes").u32(pick(1, 30));
        }
        break;
    case 7:   // the conference starts, stops
        code = static_cast<std::uint8_t>(pick(44, 45));
        break;
    case 8: {   // the join result: the users and no message
        code = 43;
        out.u32(0).text("call." + user).text("caller").u8(1).u8(1).text(user).text(kUserNames[0]);
        const std::uint32_t users = pick(0, 4);
        out.u32(users);
        for (std::uint32_t i = 0; i < users; ++i)
            out.text(kUserNames[i]);
        out.u32(0);
        break;
    }
    default: {   // a conference message: text, share, join, leave, lecturer, snapshot
        static constexpr std::uint8_t kCodes[] = {47, 52, 50, 51, 48, 49};
        const std::uint8_t kind = static_cast<std::uint8_t>(pick(0, 5));
        code = kCodes[kind];
        message(out, kind, user);
        break;
    }
    }
    return out.take();
}

Bytes ChaosData::nextMessage()
{
    Packer message;
    const std::uint32_t updates = pick(1, 4);
    for (std::uint32_t i = 0; i < updates; ++i) {
        std::uint8_t code = 0;
        Bytes payload;
        switch (pick(0, 9)) {
        case 0: case 1: case 2: case 3: case 4:
            payload = wellFormed(code);
            break;
        case 5: case 6: case 7:   // cut before its end
            payload = wellFormed(code);
            payload.resize(pick(0, static_cast<std::uint32_t>(payload.size())));
            break;
        default:   // any code of the program, random bytes
            code = static_cast<std::uint8_t>(pick(0, 64));
            payload = randomBytes(48);
            break;
        }
        appendDataUpdate(message, kProgram, code, payload);
    }
    return message.take();
}

}  // namespace ts
