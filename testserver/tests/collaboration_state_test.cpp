// The test server's shared collaboration and conference: commands answered from the state,
// password checks, the data updates every change pushes to every session, and malformed
// commands answered without harm.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_client.h"

using testserver_client::Client;
using testserver_client::hex;
using ts::Bytes;
using ts::Packer;
using ts::Unpacker;
using velmora::testserver::TestServerProcess;

namespace {

constexpr const char* kAdmin = "VelmoraAdmin2026";

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

struct Update {
    std::string origin;
    std::uint8_t code = 0;
    Bytes payload;
};

// One client session: its command connection and its data channel.
class Peer {
public:
    explicit Peer(int port) : m_command(port), m_data(port)
    {
        m_ok = m_command.connected() && m_command.greet(&m_id) == 0 && m_data.connected() &&
               m_data.send(Packer().u8(8).text(m_id).take()) && testserver_client::firstByte(m_data.message()) == 0;
    }
    bool ok() const { return m_ok; }
    const std::string& id() const { return m_id; }

    // An execute of the program extension; the whole answer (status first).
    Bytes execute(std::uint8_t category, std::uint8_t command, const Bytes& fields)
    {
        m_command.send(m_command.command(5, m_id, "velmora", category, command, fields));
        auto answer = m_command.message();
        return answer ? *answer : Bytes{0xEE};
    }
    // A collaboration command: the version byte 1, then the fields.
    Bytes collaborate(std::uint8_t command, const Bytes& fields)
    {
        return execute(8, command, Packer().u8(1).raw(fields).take());
    }
    void inform(std::uint8_t category, std::uint8_t command, const Bytes& fields)
    {
        m_command.send(m_command.command(6, m_id, "velmora", category, command, fields));
    }
    // The next "velmora" data update; nullopt when none comes within the receive time-out.
    std::optional<Update> next()
    {
        while (m_pending.empty()) {
            auto frame = m_data.message();
            if (!frame)
                return std::nullopt;
            std::size_t pos = 0;
            while (pos < frame->size()) {
                Unpacker in(frame->data() + pos, frame->size() - pos);
                Update u;
                std::uint32_t size = 0;
                if (!in.text(u.origin) || !in.u8(u.code) || !in.u32(size) || in.remaining() < size)
                    return std::nullopt;
                pos += in.position();
                u.payload.assign(frame->begin() + pos, frame->begin() + pos + size);
                pos += size;
                if (u.origin == "velmora")
                    m_pending.push_back(std::move(u));
            }
        }
        Update u = std::move(m_pending.front());
        m_pending.pop_front();
        return u;
    }
    // The next update's code and payload as hex, for comparisons.
    std::string nextHex()
    {
        auto u = next();
        return u ? std::to_string(u->code) + ": " + hex(u->payload) : "none";
    }
    void shortWaits() { m_data.setReceiveTimeoutMs(300); }

    Client& command() { return m_command; }

private:
    Client m_command;
    Client m_data;
    std::string m_id;
    bool m_ok = false;
    std::deque<Update> m_pending;
};

// Two sessions of one server.
class CollaborationServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.started()) << server.error();
        a = std::make_unique<Peer>(server.port());
        b = std::make_unique<Peer>(server.port());
        ASSERT_TRUE(a->ok() && b->ok());
    }
    // Both sessions get the same next update.
    std::string bothNext()
    {
        const std::string first = a->nextHex();
        const std::string second = b->nextHex();
        return first == second ? first : first + " | " + second;
    }
    // A conference message: its data code and what follows its date.
    static std::string nextMessage(Peer& peer)
    {
        auto u = peer.next();
        if (!u || u->payload.size() < 5)
            return "none";
        return std::to_string(u->code) + ": " + hex(Bytes(u->payload.begin() + 5, u->payload.end()));
    }
    std::string bothNextMessage()
    {
        const std::string first = nextMessage(*a);
        const std::string second = nextMessage(*b);
        return first == second ? first : first + " | " + second;
    }

    TestServerProcess server{{"--video", "none", "--audio", "none", "--data-interval-ms", "0"}};
    std::unique_ptr<Peer> a, b;
};

Bytes createIcon(const std::string& name, const std::string& password)
{
    // colour as blue, green, red
    return Packer().text(name).text("ann").u8(0x56).u8(0x34).u8(0x12).u32(9).text(password).take();
}
Bytes createContent(const std::string& category, std::uint32_t icon, const std::string& data, const std::string& pw)
{
    return Packer().text(category).u32(icon).text("Plan").text("ann").binary(bytesOf(data)).text(pw).take();
}
Bytes createComment(std::uint32_t content, std::uint32_t parent, const std::string& title, const std::string& pw)
{
    return Packer().text("Notes").u32(content).u32(parent).text(title).text("bob").text("hi").text(pw).take();
}

// The hex of a date-time's 5 bytes is not fixed; records are compared up to their first date:
// the first `bytes` bytes of a hex text, after its "code: " label when it has one.
std::string upTo(const std::string& text, std::size_t bytes)
{
    const std::size_t label = text.find(": ");
    const std::size_t start = label == std::string::npos ? 0 : label + 2;
    return text.substr(0, std::min(text.size(), start + bytes * 3 - 1));
}

// ---- commands against the state ------------------------------------------------------------------

struct StateCase {
    const char* name;
    std::uint8_t command;
    Bytes fields;
    const char* answer;   // hex prefix of the answer
};

TEST_F(CollaborationServer, CommandsAreAnsweredFromTheState)
{
    // Icon 1; content 2 of "Notes" on icon 1 with the data "abc"; comment 3 and its answer 4.
    ASSERT_EQ(hex(a->collaborate(0, createIcon("Tower", "ipw"))), "00 01");
    ASSERT_EQ(hex(a->collaborate(7, createContent("Notes", 1, "abc", "dpw"))), "00 01");
    ASSERT_EQ(hex(b->collaborate(9, createComment(2, 0, "Q", "cpw"))), "00 01");
    ASSERT_EQ(hex(b->collaborate(9, createComment(2, 3, "A", "apw"))), "00 01");

    const StateCase cases[] = {
        {"icon edit, own password", 3, Packer().u32(1).text("ipw").take(), "00 01"},
        {"icon edit, wrong password", 3, Packer().u32(1).text("IPW").take(), "00 00"},
        {"icon edit, administrator", 3, Packer().u32(1).text(kAdmin).take(), "00 01"},
        {"icon delete, unknown icon", 4, Packer().u32(99).text(kAdmin).take(), "00 00"},
        {"icon delete, own password", 4, Packer().u32(1).text("ipw").take(), "00 01"},
        {"update Notes", 6, Packer().text("Notes").take(),
         "00 01 00 00 00 01 00 00 00 02 84 50 6C 61 6E 83 61 6E 6E"},
        {"update Documents", 6, Packer().text("Documents").take(), "00 01 00 00 00 00"},
        {"update, category in another case", 6, Packer().text("notes").take(), "00 00"},
        {"data", 8, Packer().text("Notes").u32(2).take(), "00 01 83 61 62 63"},
        {"data, wrong category", 8, Packer().text("Documents").u32(2).take(), "00 00"},
        {"comments: Q with its answer A", 10, Packer().text("Notes").u32(2).take(),
         "00 01 00 00 00 01 00 00 00 03 81 51 83 62 6F 62 82 68 69"},
        {"comment delete check", 12, Packer().u32(4).text("apw").take(), "00 01"},
        {"comment edit check, the parent's password", 13, Packer().u32(4).text("cpw").take(), "00 00"},
        {"comment edit check, administrator", 13, Packer().u32(3).text(kAdmin).take(), "00 01"},
        {"content edit check (no category)", 16, Packer().u32(2).text("dpw").take(), "00 01"},
        {"content delete check, wrong password", 17, Packer().u32(2).text("ipw").take(), "00 00"},
        {"content on an unknown icon", 7, createContent("Notes", 77, "", "x"), "00 00"},
        {"content of an unknown category", 7, createContent("Maps", 0, "", "x"), "00 00"},
        {"comment on an unknown parent", 9, createComment(2, 99, "X", "x"), "00 00"},
        {"jump to icon", 5, Packer().u32(1).take(), "00 01"},
    };
    for (const StateCase& c : cases)
        EXPECT_EQ(upTo(hex(a->collaborate(c.command, c.fields)), std::string(c.answer).size() / 3 + 1), c.answer)
            << c.name;

    // The answer follows its parent's fields and its count: {1, id 4, title "A"}.
    const std::string comments = hex(a->collaborate(10, Packer().text("Notes").u32(2).take()));
    EXPECT_NE(comments.find("00 00 00 01 00 00 00 04 81 41"), std::string::npos) << comments;

    // A command version other than 1 is refused.
    EXPECT_EQ(hex(a->execute(8, 3, Packer().u8(2).u32(1).text("ipw").take())), "00 00");
}

TEST_F(CollaborationServer, ContentsNineteenAndTwentyComeFromTheStateUnlessASessionSetsItsOwn)
{
    ASSERT_EQ(hex(a->collaborate(0, createIcon("Tower", "p"))), "00 01");
    const auto content = [](Peer& p, std::uint8_t type) {
        return hex(p.execute(0, 90, Packer().u16(1).u8(type).u8(1).take()));
    };
    // Status, version 1, four palette colours (red, green, blue), one icon.
    EXPECT_EQ(upTo(content(*b, 20), 23),
              "00 00 01 00 00 00 04 E5 39 35 43 A0 47 1E 88 E5 FD D8 35 00 00 00 01");
    const std::string whole = content(*b, 20);
    EXPECT_NE(whole.find("00 00 00 00 00 00 00 02 85 4E 6F 74 65 73 89 44 6F 63 75 6D 65 6E 74 73"),
              std::string::npos)   // no surroundings, then "Notes" and "Documents"
        << whole;
    EXPECT_EQ(content(*b, 19), "00 00 01 00");

    // Test command 0/11: the session's own content wins.
    b->command().send(b->command().command(5, b->id(), "test", 0, 11, Packer().u8(20).u8(3).binary({9}).take()));
    ASSERT_EQ(hex(*b->command().message()), "00");
    EXPECT_EQ(content(*b, 20), "00 00 03 09");
    EXPECT_EQ(upTo(content(*a, 20), 7), "00 00 01 00 00 00 04");
}

TEST_F(CollaborationServer, ASessionsOwnAnswerWinsOverTheState)
{
    // Test command 0/12: b's create-icon is answered {0, 7} and never reaches the state.
    b->command().send(b->command().command(5, b->id(), "test", 0, 12,
                                           Packer().text("velmora").u8(8).u8(0).u8(0).binary({7}).take()));
    ASSERT_EQ(hex(*b->command().message()), "00");
    EXPECT_EQ(hex(b->collaborate(0, createIcon("Tower", "p"))), "00 07");
    EXPECT_EQ(hex(a->collaborate(3, Packer().u32(1).text(kAdmin).take())), "00 00");   // no icon 1
    EXPECT_EQ(hex(a->collaborate(0, createIcon("Mast", "p"))), "00 01");
    EXPECT_EQ(upTo(b->nextHex(), 12), "41: 00 01 00 00 00 01 84 4D 61 73 74 83");   // the first update is a's
}

// ---- passwords and the updates of each change -------------------------------------------------------

TEST_F(CollaborationServer, EveryChangeReachesEverySessionInOrder)
{
    ASSERT_EQ(hex(a->collaborate(0, createIcon("Tower", "ipw"))), "00 01");
    // New icon: id 1, name, author, colour as red, green, blue, diameter, five floats of 0.
    EXPECT_EQ(upTo(bothNext(), 2 + 4 + 6 + 4 + 3 + 4 + 20),
              "41: 00 01 00 00 00 01 85 54 6F 77 65 72 83 61 6E 6E 12 34 56 00 00 00 09 "
              "70 00 00 00 70 00 00 00 70 00 00 00 70 00 00 00 70 00 00 00");

    // A wrong password changes nothing and sends nothing; the right one sends the selected fields:
    // name (1) and colour (16), not the new password (4) nor the unknown bit 8.
    const Bytes edit = Packer().u32(1).u32(1 | 4 | 8 | 16).text("Mast").u8(3).u8(2).u8(1).text("new").take();
    EXPECT_EQ(hex(b->collaborate(1, Packer().raw(edit).text("wrong").take())), "00 00");
    EXPECT_EQ(hex(b->collaborate(1, Packer().raw(edit).text("ipw").take())), "00 01");
    EXPECT_EQ(upTo(bothNext(), 2 + 4 + 4 + 5 + 3), "41: 01 01 00 00 00 01 00 00 00 11 84 4D 61 73 74 01 02 03");
    EXPECT_EQ(hex(b->collaborate(3, Packer().u32(1).text("ipw").take())), "00 00");
    EXPECT_EQ(hex(b->collaborate(3, Packer().u32(1).text("new").take())), "00 01");

    ASSERT_EQ(hex(b->collaborate(7, createContent("Notes", 1, "abc", "dpw"))), "00 01");
    EXPECT_EQ(upTo(bothNext(), 2 + 6 + 4 + 5 + 4), "41: 04 01 85 4E 6F 74 65 73 00 00 00 02 84 50 6C 61 6E 83 61 6E 6E");
    ASSERT_EQ(hex(a->collaborate(9, createComment(2, 0, "Q", "cpw"))), "00 01");
    EXPECT_EQ(upTo(bothNext(), 2 + 6 + 12 + 2), "41: 05 01 85 4E 6F 74 65 73 00 00 00 02 00 00 00 00 00 00 00 03 81 51");
    ASSERT_EQ(hex(a->collaborate(9, createComment(2, 3, "A", "apw"))), "00 01");
    EXPECT_EQ(upTo(bothNext(), 2 + 6 + 12), "41: 05 01 85 4E 6F 74 65 73 00 00 00 02 00 00 00 03 00 00 00 04");

    // Edit comment: title, author, message, new password; the message is sent, then the date.
    ASSERT_EQ(hex(b->collaborate(14, Packer().text("Notes").u32(2).u32(4).u32(8 | 4).text("ok").text("npw")
                                         .text(kAdmin).take())),
              "00 01");
    EXPECT_EQ(upTo(bothNext(), 2 + 6 + 12 + 3), "41: 07 01 85 4E 6F 74 65 73 00 00 00 02 00 00 00 04 00 00 00 08 82 6F 6B");
    // Update content: icon id 0, name, data (bit 64, no field in the update), then the date.
    ASSERT_EQ(hex(a->collaborate(15, Packer().text("Notes").u32(2).u32(128 | 1 | 64).u32(0).text("Map")
                                         .binary(bytesOf("xyz")).text("dpw").take())),
              "00 01");
    EXPECT_EQ(upTo(bothNext(), 2 + 6 + 8 + 4 + 4), "41: 08 01 85 4E 6F 74 65 73 00 00 00 02 00 00 00 C1 00 00 00 00 83 4D 61 70");
    EXPECT_EQ(hex(b->collaborate(8, Packer().text("Notes").u32(2).take())), "00 01 83 78 79 7A");

    // Deleting comment 3 takes its answer 4 with it.
    ASSERT_EQ(hex(b->collaborate(11, Packer().text("Notes").u32(2).u32(3).text("cpw").take())), "00 01");
    EXPECT_EQ(bothNext(), "41: 06 01 85 4E 6F 74 65 73 00 00 00 02 00 00 00 03");
    EXPECT_EQ(hex(b->collaborate(10, Packer().text("Notes").u32(2).take())), "00 01 00 00 00 00");
    EXPECT_EQ(hex(b->collaborate(13, Packer().u32(4).text(kAdmin).take())), "00 00");

    ASSERT_EQ(hex(b->collaborate(18, Packer().text("Notes").u32(2).text(kAdmin).take())), "00 01");
    EXPECT_EQ(bothNext(), "41: 09 01 85 4E 6F 74 65 73 00 00 00 02");
    ASSERT_EQ(hex(a->collaborate(2, Packer().u32(1).text("new").take())), "00 01");
    EXPECT_EQ(bothNext(), "41: 02 01 00 00 00 01");
    EXPECT_EQ(hex(a->collaborate(6, Packer().text("Notes").take())), "00 01 00 00 00 00");
}

// ---- the conference ---------------------------------------------------------------------------------

std::string joinResultHead(const std::optional<Update>& u)
{
    return u && u->code == 43 ? hex(Bytes(u->payload.begin(), u->payload.begin() + std::min<std::size_t>(4, u->payload.size())))
                              : "no join result";
}

TEST_F(CollaborationServer, AConferenceFromStartToStop)
{
    const Bytes start = Packer().text("Ann").text("cpw").text("ann.call").text("caller").u8(1).text("127.0.0.1")
                            .u32(5881).take();
    EXPECT_EQ(hex(a->execute(5, 0, Packer().text("wrong").take())), "00 00");
    EXPECT_EQ(hex(a->execute(5, 0, Packer().text(kAdmin).take())), "00 01");
    EXPECT_EQ(hex(b->execute(5, 1, Packer().text("cpw").take())), "00 00");   // nothing running yet
    b->inform(5, 4, Packer().text("Bob").text("cpw").take());
    EXPECT_EQ(b->nextHex(), "43: 00 00 00 02");   // no conference

    a->inform(5, 2, Packer().raw(start).text("wrong").take());   // refused: not the start password
    a->inform(5, 2, Packer().raw(start).text(kAdmin).take());
    EXPECT_EQ(bothNext(), "44: ");
    // The starter joins as the lecturer: call id, application, control, snapshot, user, admin,
    // one user, no messages.
    EXPECT_EQ(a->nextHex(),
              "43: 00 00 00 00 88 61 6E 6E 2E 63 61 6C 6C 86 63 61 6C 6C 65 72 01 01 83 41 6E 6E 83 41 6E 6E "
              "00 00 00 01 83 41 6E 6E 00 00 00 00");
    EXPECT_EQ(hex(b->execute(5, 1, Packer().text("cpw").take())), "00 01");

    b->inform(5, 4, Packer().text("Bob").text("CPW").take());
    EXPECT_EQ(joinResultHead(b->next()), "00 00 00 03");   // bad password
    b->inform(5, 4, Packer().text("Ann").text("cpw").take());
    EXPECT_EQ(joinResultHead(b->next()), "00 00 00 01");   // the name is taken
    b->inform(5, 4, Packer().text("Bob").text("cpw").take());
    auto joined = b->next();
    ASSERT_TRUE(joined && joined->code == 43);
    EXPECT_NE(hex(joined->payload).find("00 00 00 02 83 41 6E 6E 83 42 6F 62 00 00 00 00"), std::string::npos)
        << hex(joined->payload);   // both users, no messages yet
    // Conference messages: the date is skipped, the author (and text, content) compared.
    EXPECT_EQ(bothNextMessage(), "50: 83 42 6F 62");

    b->inform(5, 5, Packer().text("Hello").take());
    EXPECT_EQ(bothNextMessage(), "47: 83 42 6F 62 85 48 65 6C 6C 6F");
    b->inform(5, 7, Packer().text("Bob").take());   // only the lecturer hands the role on
    ASSERT_EQ(hex(b->execute(5, 1, Packer().text("cpw").take())), "00 01");   // b's inform was handled
    a->inform(5, 7, Packer().text("Bob").take());
    EXPECT_EQ(bothNextMessage(), "48: 83 42 6F 62");
    ASSERT_EQ(hex(a->collaborate(7, createContent("Notes", 0, "", "p"))), "00 01");
    EXPECT_EQ(upTo(bothNext(), 1), "41: 04");
    b->inform(5, 6, Packer().text("Notes").u32(99).take());   // no such content: nothing
    b->inform(5, 6, Packer().text("Notes").u32(1).take());
    EXPECT_EQ(bothNextMessage(), "52: 83 42 6F 62 85 4E 6F 74 65 73 00 00 00 01");
    a->inform(5, 10, {});
    EXPECT_EQ(bothNextMessage(), "49: 83 41 6E 6E");
    a->inform(5, 3, {});   // Ann is no longer the lecturer: the conference goes on

    // A third session joins and sees the messages so far; then Ann's session ends.
    Peer c(server.port());
    ASSERT_TRUE(c.ok());
    c.inform(5, 4, Packer().text("Cid").text("cpw").take());
    auto third = c.next();
    ASSERT_TRUE(third && third->code == 43);
    const std::string thirdJoin = hex(third->payload);
    EXPECT_NE(thirdJoin.find("83 43 69 64 83 42 6F 62 00 00 00 03"), std::string::npos) << thirdJoin;   // Cid, Bob leads, 3 users
    EXPECT_NE(thirdJoin.find("00 00 00 05 02"), std::string::npos) << thirdJoin;   // 5 messages, Bob's join first
    EXPECT_EQ(bothNextMessage(), "50: 83 43 69 64");
    a.reset();
    EXPECT_EQ(nextMessage(*b), "51: 83 41 6E 6E");
    EXPECT_EQ(hex(b->execute(0, 90, Packer().u16(1).u8(19).u8(1).take())), "00 00 01 01");

    b->inform(5, 3, {});
    EXPECT_EQ(b->nextHex(), "45: ");
    EXPECT_EQ(hex(b->execute(0, 90, Packer().u16(1).u8(19).u8(1).take())), "00 00 01 00");
    EXPECT_EQ(hex(b->execute(5, 1, Packer().text("cpw").take())), "00 00");
}

// ---- malformed commands ----------------------------------------------------------------------------

TEST_F(CollaborationServer, MalformedCommandsChangeNothing)
{
    // Every command cut before its last byte gets the status 2 and changes nothing.
    const std::pair<std::uint8_t, Bytes> commands[] = {
        {0, createIcon("Tower", "p")},
        {1, Packer().u32(1).u32(1 | 16 | 32 | 4).text("n").u8(1).u8(2).u8(3).u32(4).text("np").text("p").take()},
        {2, Packer().u32(1).text("p").take()},
        {3, Packer().u32(1).text("p").take()},
        {5, Packer().u32(1).take()},
        {6, Packer().text("Notes").take()},
        {7, createContent("Notes", 0, "abc", "p")},
        {8, Packer().text("Notes").u32(2).take()},
        {9, createComment(2, 0, "Q", "p")},
        {10, Packer().text("Notes").u32(2).take()},
        {11, Packer().text("Notes").u32(2).u32(3).text("p").take()},
        {12, Packer().u32(3).text("p").take()},
        {14, Packer().text("Notes").u32(2).u32(3).u32(15).text("t").text("a").text("m").text("np").text("p").take()},
        {15, Packer().text("Notes").u32(2).u32(0xFF).u32(0).text("n").text("a").binary({1}).text("np").text("p").take()},
        {16, Packer().u32(2).text("p").take()},
        {18, Packer().text("Notes").u32(2).text("p").take()},
    };
    for (const auto& [command, fields] : commands) {
        const Bytes whole = Packer().u8(1).raw(fields).take();
        for (std::size_t cut = 0; cut < whole.size(); ++cut)
            EXPECT_EQ(hex(a->execute(8, command, Bytes(whole.begin(), whole.begin() + cut))), "02")
                << int(command) << " cut at " << cut;
    }
    const std::pair<std::uint8_t, Bytes> conference[] = {
        {0, Packer().text(kAdmin).take()},
        {1, Packer().text("p").take()},
    };
    for (const auto& [command, fields] : conference)
        for (std::size_t cut = 0; cut < fields.size(); ++cut)
            EXPECT_EQ(hex(a->execute(5, command, Bytes(fields.begin(), fields.begin() + cut))), "02") << int(command);

    // A text longer than the server keeps, and a length prefix far beyond the frame.
    EXPECT_EQ(hex(a->collaborate(0, createIcon(std::string(70000, 'x'), "p"))), "02");
    EXPECT_EQ(hex(a->collaborate(6, Bytes{0x10, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})), "02");
    // Informs that cannot be read: a start and a join without their last field.
    a->inform(5, 2, Packer().text("Ann").text("c").text("i").text("app").u8(1).text("h").u32(1).take());
    a->inform(5, 4, Packer().text("Ann").take());

    EXPECT_EQ(hex(b->execute(0, 90, Packer().u16(1).u8(19).u8(1).take())), "00 00 01 00");
    const std::string icons = hex(b->execute(0, 90, Packer().u16(1).u8(20).u8(1).take()));
    EXPECT_EQ(upTo(icons, 23), "00 00 01 00 00 00 04 E5 39 35 43 A0 47 1E 88 E5 FD D8 35 00 00 00 00");   // no icon
    a->shortWaits();
    b->shortWaits();
    EXPECT_FALSE(a->next());
    EXPECT_FALSE(b->next());
}

TEST_F(CollaborationServer, CommentTreesStopAtTheirDepthCap)
{
    ASSERT_EQ(hex(a->collaborate(7, createContent("Notes", 0, "", "p"))), "00 01");   // content 1
    std::uint32_t parent = 0;
    for (std::uint32_t level = 1; level <= 256; ++level) {
        ASSERT_EQ(hex(a->collaborate(9, createComment(1, parent, "c", "p"))), "00 01") << level;
        parent = level + 1;   // ids go on from the content's
    }
    EXPECT_EQ(hex(a->collaborate(9, createComment(1, parent, "c", "p"))), "00 00");
    EXPECT_EQ(hex(a->collaborate(9, createComment(1, parent - 1, "c", "p"))), "00 01");
    // The whole tree comes back in one reply.
    const Bytes tree = a->collaborate(10, Packer().text("Notes").u32(1).take());
    EXPECT_GT(tree.size(), 256u * 20);
}

}  // namespace
