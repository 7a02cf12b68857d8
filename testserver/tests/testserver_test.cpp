// Checks of the test server itself: its value encoding against known bit patterns, and the
// server side of each exchange as a minimal client sees it on the wire.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_client.h"
#include "testserver_process.h"
#include "wire.h"
#include "CasePrinting.h"

using velmora::testserver::TestServerProcess;
using ts::Bytes;
using ts::Packer;
using ts::Unpacker;
using testserver_client::Client;
using testserver_client::firstByte;
using testserver_client::hex;
using Session = testserver_client::Session;

namespace {

// ---- encoding against the documented patterns ----------------------------------------------

struct PrefixCase {
    std::uint64_t length;
    const char* encoded;
};

// The cases sit on both sides of each form's limit: one byte writes 0x80 | n up to 126, two bytes
// 0x4000 | n up to 16382, four bytes 0x20000000 | n up to 536870910, and beyond that eight bytes
// led by 0x10. So 127, one past the one-byte limit, becomes 0x4000 | 127, or 40 7F.
TEST(TestServerWire, LengthPrefixTakesTheShortestForm)
{
    const PrefixCase cases[] = {
        {0, "80"},           {126, "FE"},         {127, "40 7F"},       {16382, "7F FE"},
        {16383, "20 00 3F FF"}, {536870910, "3F FF FF FE"}, {536870911, "10 00 00 00 1F FF FF FF"},
    };
    for (const auto& c : cases) {
        Packer p;
        p.lengthPrefix(c.length);
        // The length is streamed after a failure so the message names the case.
        EXPECT_EQ(hex(p.bytes()), c.encoded) << c.length;
        // Decoding the packer's own output must give the value back and use up every byte, so a
        // form that decoded with a byte left over fails the remaining() check.
        Unpacker u(p.bytes());
        std::uint64_t back = 0;
        ASSERT_TRUE(u.lengthPrefix(back));
        EXPECT_EQ(back, c.length);
        EXPECT_EQ(u.remaining(), 0u);
    }
    // Decoders accept the top value of each form, which encoders never write.
    const std::pair<Bytes, std::uint64_t> tops[] = {{{0xFF}, 127}, {{0x7F, 0xFF}, 16383}};
    for (const auto& [bytes, value] : tops) {
        Unpacker u(bytes);
        std::uint64_t n = 0;
        ASSERT_TRUE(u.lengthPrefix(n));
        EXPECT_EQ(n, value);
    }
}

// Each case compares the whole four-byte word the packer writes, so any differing bit shows in the
// hex; the two decode checks at the end run the other way on words from the table.
TEST(TestServerWire, FixedFloatWords)
{
    const std::pair<double, const char*> cases[] = {
        {0.0, "70 00 00 00"},     {1.0, "61 00 00 00"},      {1.5, "61 80 00 00"},
        {-3.0, "E3 00 00 00"},    {-0.25, "F4 00 00 00"},    {0.1, "71 99 99 9A"},
        {100.75, "56 4B FF FF"},  {300000.5, "24 93 E0 80"}, {20000000.0, "01 31 2D 00"},
        {268435456.0, "00 00 00 00"},
    };
    for (const auto& [value, encoded] : cases) {
        Packer p;
        p.fixedFloat(value);
        EXPECT_EQ(hex(p.bytes()), encoded) << value;
    }
    // EXPECT_FLOAT_EQ after a cast to float, so the decoded double need only match within float
    // precision.
    EXPECT_FLOAT_EQ(static_cast<float>(ts::decodeFixedFloat(0xF4000000u)), -0.25f);
    EXPECT_FLOAT_EQ(static_cast<float>(ts::decodeFixedFloat(0x61800000u)), 1.5f);
}

// For the first date, 2026 << 10 is 0x1FA800, 12 << 5 is 0x180 and the day is 0xE; they sum to
// 0x1FA98E, the first three bytes, and midnight adds 00 00.
TEST(TestServerWire, DateTimeWords)
{
    // year << 10 | month << 5 | day in three bytes, then the second of the day scaled to
    // 0..65535 and rounded.
    EXPECT_EQ(hex(Packer().dateTime(2026, 12, 14, 0, 0, 0).bytes()), "1F A9 8E 00 00");
    // Noon is second 43200; 43200 * 65535 / 86400 is 32767.5, which rounds to 32768, or 80 00.
    // Second 86399 gives 65534.24 and so FF FE, and second 1 gives 0.76 and so 00 01.
    EXPECT_EQ(hex(Packer().dateTime(2000, 1, 31, 12, 0, 0).bytes()), "1F 40 3F 80 00");
    EXPECT_EQ(hex(Packer().dateTime(2000, 1, 1, 23, 59, 59).bytes()), "1F 40 21 FF FE");
    EXPECT_EQ(hex(Packer().dateTime(2000, 1, 1, 0, 0, 1).bytes()), "1F 40 21 00 01");
}

TEST(TestServerWire, TextAndTruncatedInputs)
{
    // A text is a length prefix over its bytes: the two UTF-8 bytes take the one-byte prefix 0x80
    // | 2, and the empty text is the prefix 80 alone.
    Packer p;
    p.text("\xC3\xA9");
    EXPECT_EQ(hex(p.bytes()), "82 C3 A9");
    EXPECT_EQ(hex(Packer().text("").bytes()), "80");

    // Every truncation of a composite message fails cleanly, never reading past the end.
    Packer whole;
    // Laid out like an execute request: type, ID, extension, two bytes, then a u32 and a u64, 23
    // bytes in all.
    whole.u8(5).text("c1").text("test").u8(0).u8(1).u32(7).u64(9);
    const Bytes& full = whole.bytes();
    // The cut runs over every proper prefix, 0 to 22 bytes; the full length is left out since that
    // read would succeed.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        Unpacker u(full.data(), cut);
        std::uint8_t a, b, c;
        std::string id, ext;
        std::uint32_t d;
        std::uint64_t e;
        // The chain stops at the first read that fails; every cut must make one of them fail.
        bool ok = u.u8(a) && u.text(id) && u.text(ext) && u.u8(b) && u.u8(c) && u.u32(d) && u.u64(e);
        EXPECT_FALSE(ok) << cut;
    }
    // A first byte that is no length prefix is refused.
    Bytes noPrefix = {0x05, 'a'};
    // The refusal must come before anything is consumed, which the position check confirms.
    Unpacker u(noPrefix);
    std::string s;
    EXPECT_FALSE(u.text(s));
    EXPECT_EQ(u.position(), 0u);
}

// ---- process helper and the command connection ------------------------------------------------

TEST(TestServerProcess, ReportsAStartFailureAndStopsCleanly)
{
    TestServerProcess refused({"--bind", "10.0.0.1"});
    EXPECT_FALSE(refused.started());
    EXPECT_FALSE(refused.error().empty());

    // Default arguments; the port must be a real positive one before the stop.
    TestServerProcess server;
    ASSERT_TRUE(server.started()) << server.error();
    EXPECT_GT(server.port(), 0);
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.stop(), 0);   // SIGTERM ends it with exit code 0
    EXPECT_FALSE(server.running());
}

// One connection goes through greeting, a refused execute, failed and then good authentication,
// commands and leave; each answer is read before the next request so answers pair with requests.
TEST(TestServerProtocol, GreetingAuthenticationCommandsAndLeave)
{
    // User authentication with one account, and no video stream.
    TestServerProcess server({"--auth", "user", "--user", "ann", "--password", "pw", "--video", "none"});
    ASSERT_TRUE(server.started()) << server.error();
    Client c(server.port());
    ASSERT_TRUE(c.connected());
    std::string id;
    std::uint8_t auth = 0;
    // User authentication shows as auth type 2 in the greeting (password alone is 1 in the
    // greeting cases), and the first client gets the ID c1.
    ASSERT_EQ(c.greet(&id, &auth), 0);
    EXPECT_EQ(id, "c1");
    EXPECT_EQ(auth, 2);

    // Before authentication an execute is refused.
    ASSERT_TRUE(c.send(c.command(5, id, "test", 0, 1)));
    EXPECT_EQ(firstByte(c.message()), 0x85);

    // Type 2 carries ID, user and password, type 1 ID and password only. A wrong password and a
    // request of the wrong kind each get 0x21; only the matching pair gets status 0.
    ASSERT_TRUE(c.send(Packer().u8(2).text(id).text("ann").text("wrong").take()));
    EXPECT_EQ(firstByte(c.message()), 0x21);
    ASSERT_TRUE(c.send(Packer().u8(1).text(id).text("pw").take()));   // password-only on a user server
    EXPECT_EQ(firstByte(c.message()), 0x21);
    ASSERT_TRUE(c.send(Packer().u8(2).text(id).text("ann").text("pw").take()));
    EXPECT_EQ(firstByte(c.message()), 0);

    // Echo returns the fields; progress sends K progress answers before the result.
    ASSERT_TRUE(c.send(c.command(5, id, "test", 0, 1, {1, 2, 3})));
    auto echo = c.message();
    ASSERT_TRUE(echo);
    EXPECT_EQ(hex(*echo), "00 01 02 03");

    // The fields are a count of 3 and a u16 of 10; three progress answers follow, each status 1
    // with i/4 as a fixed float (0.25, 0.5, 0.75), then the final answer 00 03.
    ASSERT_TRUE(c.send(c.command(5, id, "test", 0, 2, Packer().u8(3).u16(10).take())));
    for (int i = 1; i <= 3; ++i) {
        auto progress = c.message();
        ASSERT_TRUE(progress);
        Unpacker u(*progress);
        std::uint8_t status = 0;
        double value = 0;
        ASSERT_TRUE(u.u8(status) && u.fixedFloat(value));
        EXPECT_EQ(status, 1);
        EXPECT_NEAR(value, i / 4.0, 1e-6);
    }
    auto result = c.message();
    ASSERT_TRUE(result);
    EXPECT_EQ(hex(*result), "00 03");

    // An inform is not answered: the next answer belongs to the next execute.
    // (A command of an extension without rows gets the default answer.)
    ASSERT_TRUE(c.send(c.command(6, id, "test", 0, 1, {9})));
    ASSERT_TRUE(c.send(c.command(5, id, "plugin", 0, 145)));
    EXPECT_EQ(hex(*c.message()), "00");

    // A malformed request counts as an error in the leave answer.
    ASSERT_TRUE(c.send(Packer().u8(3).take()));
    // Type 4 with the client ID leaves; the answer ends in the error count 1 from the request
    // above, and the server then closes, so the next frame fails with eof set, not on a time-out.
    ASSERT_TRUE(c.send(Packer().u8(4).text(id).take()));
    auto leave = c.message();
    ASSERT_TRUE(leave);
    EXPECT_EQ(hex(*leave), "00 00 00 00 01");
    EXPECT_FALSE(c.frame());
    EXPECT_TRUE(c.eof());
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

// One greeting exchange: server arguments, the protocol version sent, the expected status, whether
// an ID must come back, and the expected auth type.
struct GreetingCase {
    const char* name;
    std::vector<std::string> args;
    std::uint8_t version;
    std::uint8_t status;
    bool hasId;
    int authType;   // -1: not checked
};

// Only the name is printed, so a failing case is named in the output instead of dumped field by
// field.
void PrintTo(const GreetingCase& c, std::ostream* os) { *os << c.name; }

class GreetingAnswers : public ::testing::TestWithParam<GreetingCase> {};

TEST_P(GreetingAnswers, StatusAndFields)
{
    // Each case starts its own server process with the case's arguments.
    const auto& tc = GetParam();
    TestServerProcess server(tc.args);
    ASSERT_TRUE(server.started()) << server.error();
    Client c(server.port());
    std::string id;
    // 0xAA is a value no checked case expects, so a greeting that never writes the auth type
    // cannot pass by accident.
    std::uint8_t auth = 0xAA;
    EXPECT_EQ(c.greet(&id, &auth, tc.version), tc.status);
    // id stays empty unless greet read an ID after the status.
    EXPECT_EQ(!id.empty(), tc.hasId);
    if (tc.authType >= 0) {
        EXPECT_EQ(auth, tc.authType);
    }
}

// The cases cover a wrong version (3 gets 0x83 and no ID), a forced refusal, a forced status 0x4F
// that still carries an ID and auth type, an auth type of 3 passed through as sent, and a
// truncated answer whose status 0 comes with no ID.
INSTANTIATE_TEST_SUITE_P(
    Cases, GreetingAnswers,
    ::testing::Values(GreetingCase{"plain", {}, 2, 0x00, true, 0},
                      GreetingCase{"password", {"--auth", "password"}, 2, 0x00, true, 1},
                      GreetingCase{"wrongVersion", {}, 3, 0x83, false, -1},
                      GreetingCase{"refused", {"--fault", "greeting-status:0x85"}, 2, 0x85, false, -1},
                      GreetingCase{"successRangeTop", {"--fault", "greeting-status:0x4F"}, 2, 0x4F, true, 0},
                      GreetingCase{"badAuthType", {"--fault", "auth-type:3"}, 2, 0x00, true, 3},
                      GreetingCase{"truncated", {"--fault", "greeting-truncated"}, 2, 0x00, false, -1}),
    kyrn_testing::CaseName());

// Both clients stay connected to the end, so the second greeting is refused with 0x86 while the
// first still holds the only place.
TEST(TestServerProtocol, MaxClientsRefusesFurtherGreetings)
{
    TestServerProcess server({"--max-clients", "1"});
    ASSERT_TRUE(server.started()) << server.error();
    Client first(server.port());
    EXPECT_EQ(first.greet(), 0);
    Client second(server.port());
    EXPECT_EQ(second.greet(), 0x86);
}

// Each block has its own Session and so its own server process, so the faults never overlap.
TEST(TestServerProtocol, ExecuteFaults)
{
    {
        Session s({"--fault", "no-answer"});
        ASSERT_TRUE(s.start());
        // Shortens the wait from the 30 s default so the expected silence costs half a second;
        // message then fails on the time-out and eof stays false.
        s.command->setReceiveTimeoutMs(500);
        ASSERT_TRUE(s.command->send(s.command->command(5, s.id, "test", 0, 1)));
        EXPECT_FALSE(s.command->message());
        EXPECT_FALSE(s.command->eof());   // silent, not closed
    }
    {
        // Two faults joined by a comma: the execute status becomes 7, and two empty keep-alive
        // frames come before the answer, which message skips and counts.
        Session s({"--fault", "execute-status:7,keepalive-answers:2"});
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.command->send(s.command->command(5, s.id, "test", 0, 1)));
        int keepAlives = 0;
        EXPECT_EQ(hex(*s.command->message(&keepAlives)), "07");
        EXPECT_EQ(keepAlives, 2);
    }
    {
        // Even the right password is refused with 0x21 under refuse-auth.
        Session s({"--auth", "password", "--password", "pw", "--fault", "refuse-auth"});
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.command->send(Packer().u8(1).text(s.id).text("pw").take()));
        EXPECT_EQ(firstByte(s.command->message()), 0x21);
    }
    {
        // The server closes instead of answering, so message fails with eof set, unlike the
        // time-out of the first block.
        Session s({"--fault", "close-on-execute"});
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.command->send(s.command->command(5, s.id, "test", 0, 1)));
        EXPECT_FALSE(s.command->message());
        EXPECT_TRUE(s.command->eof());
    }
}

// ---- channels -----------------------------------------------------------------------------

std::uint32_t frameNumberBits(const Bytes& argb)
{
    // The first 32 pixels of an ARGB frame, four bytes each, are the bits of the frame number,
    // first pixel most significant: a pixel of all FF bytes is a 1, any other a 0. Frame 2 has
    // only pixel 30 set, binary 10. The frame must hold at least 128 bytes.
    std::uint32_t n = 0;
    for (int bit = 0; bit < 32; ++bit) {
        std::uint32_t px;
        // memcpy avoids an unaligned read; the all-ones test does not depend on byte order.
        std::memcpy(&px, argb.data() + bit * 4, 4);
        n = (n << 1) | (px == 0xFFFFFFFFu ? 1u : 0u);
    }
    return n;
}

// Raw 64x48 video at 50 fps on a channel of type 7, opened with the session's client ID.
TEST(TestServerChannels, RawVideoCarriesNumberedFrames)
{
    Session s({"--video", "raw", "--width", "64", "--height", "48", "--fps", "50"});
    ASSERT_TRUE(s.start());
    Client video(s.server.port());
    auto answer = s.openChannel(video, 7);
    ASSERT_TRUE(answer);
    Unpacker u(*answer);
    std::uint8_t status, format;
    std::uint16_t width, height;
    std::uint32_t maxSize;
    Bytes extra;
    // The open answer lists status, width, height, pixel format, the largest frame size and an
    // extra binary, in this order; every read must succeed.
    ASSERT_TRUE(u.u8(status) && u.u16(width) && u.u16(height) && u.u8(format) && u.u32(maxSize) && u.binary(extra));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(format, 0x02);
    // Raw frames take 4 bytes per pixel: 64 * 48 * 4 = 12288, and each frame below must be exactly
    // that size.
    EXPECT_EQ(maxSize, 64u * 48 * 4);
    EXPECT_TRUE(extra.empty());
    // The first three frames must carry the numbers 0, 1 and 2, so none is skipped or repeated.
    for (std::uint32_t i = 0; i < 3; ++i) {
        auto frame = video.message();
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->size(), maxSize);
        EXPECT_EQ(frameNumberBits(*frame), i);
    }

    // Ending the command connection ends the session and closes its channels.
    s.command.reset();
    // Frames already in flight are read off first; up to 200 reads, and only a failed read with
    // eof set counts as closed.
    bool closed = false;
    for (int i = 0; i < 200 && !closed; ++i)
        closed = !video.frame() && video.eof();
    EXPECT_TRUE(closed);
}

// Default video, AAC audio and a data update every 50 ms.
TEST(TestServerChannels, H264AudioAndData)
{
    Session s({"--audio", "aac", "--data-interval-ms", "50"});
    ASSERT_TRUE(s.start());

    Client video(s.server.port());
    auto vAnswer = s.openChannel(video, 7);
    ASSERT_TRUE(vAnswer);
    // Only the first six bytes of the open answer are fixed here.
    EXPECT_EQ(hex(Bytes(vAnswer->begin(), vAnswer->begin() + 6)), "00 01 40 00 F0 10");
    auto first = video.message();
    ASSERT_TRUE(first);
    // At least five bytes, so the start code and a byte of the first NAL unit exist.
    ASSERT_GT(first->size(), 5u);
    EXPECT_EQ(hex(Bytes(first->begin(), first->begin() + 4)), "00 00 00 01");   // Annex B
    // Looks for a start code 00 00 01 followed by a NAL header whose low five bits are 7, a
    // sequence parameter set; the bound i + 4 < size keeps index i + 3 inside the frame.
    bool hasSps = false;
    for (std::size_t i = 0; i + 4 < first->size(); ++i)
        if ((*first)[i] == 0 && (*first)[i + 1] == 0 && (*first)[i + 2] == 1 && ((*first)[i + 3] & 0x1F) == 7)
            hasSps = true;
    EXPECT_TRUE(hasSps);

    // Type 9 opens audio.
    Client audio(s.server.port());
    auto aAnswer = s.openChannel(audio, 9);
    ASSERT_TRUE(aAnswer);
    Unpacker a(*aAnswer);
    std::uint8_t status, flag, channels, format;
    std::uint32_t rate, maxSize;
    Bytes asc;
    // Status, flag, sample rate, channel count, format, largest frame size, then the codec
    // configuration as a binary.
    ASSERT_TRUE(a.u8(status) && a.u8(flag) && a.u32(rate) && a.u8(channels) && a.u8(format) && a.u32(maxSize) &&
                a.binary(asc));
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(format, 0x50);
    ASSERT_GE(asc.size(), 2u);
    EXPECT_EQ(hex(Bytes(asc.begin(), asc.begin() + 2)), "11 90");   // AAC-LC, 48 kHz, stereo
    // At least one audio frame follows the open answer.
    EXPECT_TRUE(audio.message());

    // Type 8 opens data; its answer is the status alone.
    Client data(s.server.port());
    EXPECT_EQ(hex(*s.openChannel(data, 8)), "00");
    auto periodic = data.message();
    ASSERT_TRUE(periodic);
    // A data message is an origin text, a code, a stated payload size and then that many bytes;
    // the periodic update states 12 and exactly 12 remain.
    Unpacker d(*periodic);
    std::string origin;
    std::uint8_t code;
    std::uint32_t size;
    ASSERT_TRUE(d.text(origin) && d.u8(code) && d.u32(size));
    EXPECT_EQ(origin, "testserver");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(d.remaining(), 12u);

    // A data message on request.
    ASSERT_TRUE(s.command->send(
        s.command->command(5, s.id, "test", 0, 4, Packer().text("velmora").u8(3).binary({7, 7}).take())));
    // Command 0/4 asks for a data message with origin velmora, code 3 and the binary {7, 7}; the
    // command itself answers 00 at once.
    EXPECT_EQ(hex(*s.command->message()), "00");
    bool found = false;
    // Periodic updates keep coming every 50 ms, so the requested message may follow some of them;
    // up to 20 are searched. It reads 87 (prefix of the seven-character origin), the origin, code
    // 03, size 2 as a big-endian u32, then 07 07.
    for (int i = 0; i < 20 && !found; ++i) {
        auto m = data.message();
        ASSERT_TRUE(m);
        found = hex(*m) == "87 76 65 6C 6D 6F 72 61 03 00 00 00 02 07 07";
    }
    EXPECT_TRUE(found);
}

TEST(TestServerChannels, RequestsThatAreRefused)
{
    // Password authentication and no video stream, so channels can be refused for either reason.
    Session s({"--auth", "password", "--password", "pw", "--video", "none"});
    ASSERT_TRUE(s.start());
    Client early(s.server.port());
    EXPECT_EQ(firstByte(s.openChannel(early, 8)), 0x85);   // not authenticated yet

    ASSERT_TRUE(s.command->send(Packer().u8(1).text(s.id).text("pw").take()));
    ASSERT_EQ(firstByte(s.command->message()), 0);
    // Once authenticated: a video channel with no video stream gets 0x86, an unknown client ID
    // 0x83, and an execute type as the first request of a new connection 0x81.
    Client video(s.server.port());
    EXPECT_EQ(firstByte(s.openChannel(video, 7)), 0x86);   // no video stream
    Client stranger(s.server.port());
    ASSERT_TRUE(stranger.send(Packer().u8(9).text("nobody").take()));
    EXPECT_EQ(firstByte(stranger.message()), 0x83);
    Client odd(s.server.port());
    ASSERT_TRUE(odd.send(Packer().u8(5).text(s.id).take()));
    EXPECT_EQ(firstByte(odd.message()), 0x81);
}

// Channel faults, each seen on a raw video channel of 32x32 frames (4096 bytes).
struct ChannelFaultCase {
    // name is the test name shown; fault is the --fault argument.
    const char* name;
    const char* fault;
    int goodFrames;          // complete frames before the fault shows
    std::uint32_t badLength; // length of the broken frame (0: the channel just closes)
    // Keep-alive frames expected before each good frame; above 0 the case ends after the good
    // frames.
    int keepAlivesPerFrame;
};

// Prints the fault text, so failures name the --fault value.
void PrintTo(const ChannelFaultCase& c, std::ostream* os) { *os << c.fault; }

class ChannelFaults : public ::testing::TestWithParam<ChannelFaultCase> {};

TEST_P(ChannelFaults, ShowAfterTheGivenFrames)
{
    const auto& tc = GetParam();
    // 32x32 raw frames are 32 * 32 * 4 = 4096 bytes; at 100 fps each fault shows within a fraction
    // of a second.
    Session s({"--video", "raw", "--width", "32", "--height", "32", "--fps", "100", "--fault", tc.fault});
    ASSERT_TRUE(s.start());
    Client video(s.server.port());
    ASSERT_EQ(firstByte(s.openChannel(video, 7)), 0);
    for (int i = 0; i < tc.goodFrames; ++i) {
        int keepAlives = 0;
        auto frame = video.message(&keepAlives);
        ASSERT_TRUE(frame) << i;
        EXPECT_EQ(frame->size(), 4096u);
        EXPECT_EQ(keepAlives, tc.keepAlivesPerFrame);
    }
    // The keep-alive case has no broken frame to look for.
    if (tc.keepAlivesPerFrame > 0)
        return;
    // length stays 0 when no header arrives (the channel closed); frame writes it once the four
    // length bytes are in, even if the body then fails or the length is over the 64 MiB cap.
    std::uint32_t length = 0;
    EXPECT_FALSE(video.frame(&length));
    EXPECT_EQ(length, tc.badLength);
}

// drop-after:2 closes after two frames, so length stays 0; close-mid-frame:1 sends a header of
// 4096 and closes; huge-length:3 sends 0xFFFFFFFF, which frame refuses against its cap without
// reading a body; keepalive:2 puts two empty frames before each of four.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelFaults,
    ::testing::Values(ChannelFaultCase{"dropAfter2", "drop-after:2", 2, 0, 0},
                      ChannelFaultCase{"closeMidFrame", "close-mid-frame:1", 1, 4096, 0},
                      ChannelFaultCase{"hugeLength", "huge-length:3", 3, 0xFFFFFFFFu, 0},
                      ChannelFaultCase{"keepAlives", "keepalive:2", 4, 0, 2}),
    kyrn_testing::CaseName());

TEST(TestServerChannels, FaultsSetPerSession)
{
    // A 20 ms interval so the second data update comes quickly.
    Session s({"--data-interval-ms", "20"});
    ASSERT_TRUE(s.start());
    // Command 0/3 sets faults for this session from a comma-separated text; the answer 00 shows
    // both were taken.
    ASSERT_TRUE(s.command->send(
        s.command->command(5, s.id, "test", 0, 3, Packer().text("truncated-data:1,audio-flag:0").take())));
    EXPECT_EQ(hex(*s.command->message()), "00");
    // An unknown fault name gets status 2, and the faults set before stay in force, as the checks
    // below show.
    ASSERT_TRUE(s.command->send(s.command->command(5, s.id, "test", 0, 3, Packer().text("bogus").take())));
    EXPECT_EQ(firstByte(s.command->message()), 2);

    Client data(s.server.port());
    ASSERT_EQ(firstByte(s.openChannel(data, 8)), 0);
    // The first update is skipped; under truncated-data:1 the second states a size larger than the
    // bytes that follow it.
    ASSERT_TRUE(data.message());
    auto bad = data.message();
    ASSERT_TRUE(bad);
    Unpacker d(*bad);
    std::string origin;
    std::uint8_t code;
    std::uint32_t size;
    ASSERT_TRUE(d.text(origin) && d.u8(code) && d.u32(size));
    EXPECT_GT(size, d.remaining());

    Client audio(s.server.port());
    auto answer = s.openChannel(audio, 9);
    ASSERT_TRUE(answer);
    ASSERT_GT(answer->size(), 1u);
    // audio-flag:0 makes the second byte of the audio open answer 0, where it is 1 in the test
    // above.
    EXPECT_EQ((*answer)[1], 0);   // the flag
}


// ---- video load options -------------------------------------------------------------------------

TEST(TestServerProcess, RefusesBadVideoLoadOptions)
{
    // Each argument list alone must keep the server from starting.
    const std::vector<std::vector<std::string>> refused = {
        {"--video-bitrate", "0"},
        {"--video-noise", "65"},
        {"--video-preencode"},                                        // no --frames
        {"--video-preencode", "--frames", "3601"},
        {"--video-preencode", "--frames", "5", "--video", "raw"},
        {"--video-paced"},                                            // without --video-preencode
    };
    for (const auto& args : refused) {
        TestServerProcess server(args);
        // The message shows the first two arguments, or only one when the list has one.
        EXPECT_FALSE(server.started()) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    }
}

// The encoded frames of a pre-encoded H.264 stream of `frames` frames on one channel.
std::vector<Bytes> preencodedFrames(Session& s, int frames)
{
    // Collects up to frames messages, then waits 300 ms for anything more. A further frame or a
    // close adds an empty element so a count check fails; an ordinary time-out adds nothing. A
    // refused open gives an empty vector.
    Client video(s.server.port());
    std::vector<Bytes> result;
    if (firstByte(s.openChannel(video, 7)) != 0)
        return result;
    for (int i = 0; i < frames; ++i) {
        auto frame = video.message();
        if (!frame)
            break;
        result.push_back(std::move(*frame));
    }
    // Nothing follows the last frame.
    video.setReceiveTimeoutMs(300);
    // A time-out leaves both false; anything else means more frames than expected or a dropped
    // channel.
    if (video.frame() || video.eof())
        result.push_back({});
    return result;
}

// Sum of the frame sizes in bytes.
std::size_t totalSize(const std::vector<Bytes>& frames)
{
    std::size_t total = 0;
    for (const auto& f : frames)
        total += f.size();
    return total;
}

// One second of 320x240 at 25 fps with detail: the bytes follow the bit rate.
TEST(TestServerChannels, VideoBitrateAndNoiseSetTheFrameSizes)
{
    struct Case {
        const char* kbps;
        const char* noise;
        double lowest, highest;   // bounds of the total as a share of kbps * 1000 / 8
    };
    // Both cases use the same noise, so only the bit rate differs.
    const Case cases[] = {{"200", "32", 0.5, 2.0}, {"1600", "32", 0.5, 2.0}};
    for (const auto& c : cases) {
        Session s({"--width", "320", "--height", "240", "--fps", "25", "--frames", "25", "--audio", "none",
                   "--data", "off", "--video-preencode", "--video-bitrate", c.kbps, "--video-noise", c.noise});
        ASSERT_TRUE(s.start()) << c.kbps;
        const auto frames = preencodedFrames(s, 25);
        ASSERT_EQ(frames.size(), 25u) << c.kbps << " kb/s, noise " << c.noise;
        // 25 frames at 25 fps are one second of bytes: 200 kb/s gives 25000 bytes, so the total
        // must lie within 12500 to 50000.
        const double target = std::stod(c.kbps) * 1000 / 8;
        const double total = static_cast<double>(totalSize(frames));
        EXPECT_GE(total, c.lowest * target) << c.kbps << " kb/s, noise " << c.noise;
        EXPECT_LE(total, c.highest * target) << c.kbps << " kb/s, noise " << c.noise;
    }
}

// Every channel of the process gets the same bytes, all of them at once.
TEST(TestServerChannels, PreencodedVideoIsTheSameForEveryChannel)
{
    // Pre-encoded 64x48 video, 12 frames at 1 fps.
    Session first({"--width", "64", "--height", "48", "--frames", "12", "--fps", "1", "--audio", "none",
                   "--data", "off", "--video-preencode", "--video-noise", "8"});
    ASSERT_TRUE(first.start());
    const auto a = preencodedFrames(first, 12);   // at --fps 1, paced frames would time out
    ASSERT_EQ(a.size(), 12u);
    // A second session on the same server.
    Client command(first.server.port());
    // A second command connection greets on the same server, gets its own session and ID, and its
    // video channel is opened by hand with that ID.
    std::string id;
    ASSERT_EQ(command.greet(&id), 0);
    Client video(first.server.port());
    ASSERT_TRUE(video.send(Packer().u8(7).text(id).take()));
    ASSERT_EQ(firstByte(video.message()), 0);
    // Each frame must equal the first session's frame at the same index byte for byte.
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto frame = video.message();
        ASSERT_TRUE(frame) << i;
        EXPECT_EQ(*frame, a[i]) << i;
    }
}

}  // namespace

// A temporary file for --frame-times, and its lines: frame index and nanoseconds.
class FrameTimesFile {
public:
    // mkstemp replaces the XXXXXX with a unique name and creates the file; the descriptor is
    // closed at once since only the path goes to the server.
    FrameTimesFile()
    {
        const int fd = ::mkstemp(m_path);
        if (fd >= 0)
            ::close(fd);
    }
    ~FrameTimesFile() { std::remove(m_path); }
    const char* path() const { return m_path; }
    // Reads pairs of an unsigned index and a signed nanosecond count until a line fails to parse
    // or the file ends; a file that cannot be opened gives an empty list.
    std::vector<std::pair<unsigned long long, long long>> lines() const
    {
        std::vector<std::pair<unsigned long long, long long>> result;
        std::FILE* file = std::fopen(m_path, "r");
        if (file == nullptr)
            return result;
        unsigned long long index = 0;
        long long ns = 0;
        while (std::fscanf(file, "%llu %lld", &index, &ns) == 2)
            result.emplace_back(index, ns);
        std::fclose(file);
        return result;
    }

private:
    // 40 bytes hold the template and its null; mkstemp writes the name into it in place.
    char m_path[40] = "/tmp/velmora-frame-times-XXXXXX";
};

// Nanoseconds of steady_clock since its epoch, the scale the test compares with the file's times.
long long steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// --frame-times: a line per video frame sent, its index and a steady-clock time taken before
// the frame went out, in order.
TEST(TestServerChannels, FrameTimesListEverySentVideoFrame)
{
    FrameTimesFile times;
    // Taken before the server starts, so every time in the file is expected at or after it.
    const long long before = steadyNs();
    {
        // The session lives only in this block, so after is taken and the file read once it has
        // been destroyed.
        Session s({"--video", "raw", "--width", "32", "--height", "32", "--fps", "100", "--audio", "none",
                   "--data", "off", "--frame-times", times.path()});
        ASSERT_TRUE(s.start());
        Client video(s.server.port());
        ASSERT_EQ(firstByte(s.openChannel(video, 7)), 0);
        // Three frames are read, but more may go out at 100 fps before the session ends, hence at
        // least three lines.
        for (std::uint32_t i = 0; i < 3; ++i)
            ASSERT_TRUE(video.message());
    }
    const long long after = steadyNs();
    const auto lines = times.lines();
    ASSERT_GE(lines.size(), 3u);
    // Indexes run 0, 1, 2 in file order, and each time lies between the previous one (before, for
    // the first) and after.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].first, i);
        EXPECT_GE(lines[i].second, i == 0 ? before : lines[i - 1].second);
        EXPECT_LE(lines[i].second, after);
    }

    // A file that cannot be written stops the server at start.
    TestServerProcess refused({"--frame-times", "/nonexistent-folder/times"});
    EXPECT_FALSE(refused.started());
}

// ---- program commands of a session ------------------------------------------------------------

TEST(TestServerProgram, ContentStatusAndAnUnansweredScriptPackage)
{
    // Content status 255, and the script package request left unanswered.
    Session s({"--content-status", "255", "--no-script-answer"});
    ASSERT_TRUE(s.start());
    // velmora 0/90 answers status 00 and then the content status set above, FF.
    ASSERT_TRUE(s.command->send(s.command->command(5, s.id, "velmora", 0, 90, Packer().u16(1).u8(1).u8(1).take())));
    EXPECT_EQ(hex(*s.command->message()), "00 FF");
    // 0/145 stays unanswered: the next command's answer is the next frame.
    ASSERT_TRUE(s.command->send(s.command->command(5, s.id, "velmora", 0, 145)));
    // The echo of 0x42; had 0/145 been answered, that answer would be read here instead.
    ASSERT_TRUE(s.command->send(s.command->command(5, s.id, "test", 0, 1, Bytes{0x42})));
    EXPECT_EQ(hex(*s.command->message()), "00 42");
}

TEST(TestServerProgram, TheSessionPackageIsAnArchiveOfTheFolder)
{
    // Debug level 1 and a constants text that must come back unchanged.
    Session s({"--script-debug", "1", "--script-constants", "const int A = 1;"});
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command->send(s.command->command(5, s.id, "velmora", 0, 145)));
    auto answer = s.command->message();
    ASSERT_TRUE(answer);
    Unpacker reply(*answer);
    // Set to 1 so a zero can only come from the answer.
    std::uint8_t protocolStatus = 1, status = 1;
    Bytes archive;
    std::string constants;
    ASSERT_TRUE(reply.u8(protocolStatus) && reply.u8(status) && reply.binary(archive) && reply.text(constants));
    EXPECT_EQ(protocolStatus, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(constants, "const int A = 1;");
    // More than 12 bytes, so the four-byte magic and the eight-byte size after it are both inside.
    ASSERT_GT(archive.size(), 12u);
    EXPECT_EQ(std::string(archive.begin(), archive.begin() + 4), "KYZ1");
    // The stated size covers the script name and record, the tree and the debug byte.
    Unpacker header(archive.data() + 4, 8);
    std::uint64_t stated = 0;
    ASSERT_TRUE(header.u64(stated));
    EXPECT_GT(stated, 1000u);
}

TEST(TestServerProgram, TheDataFloodSendsItsRateOfUpdates)
{
    // A flood of 4000 updates per second, each with code 42.
    Session s({"--data-interval-ms", "0", "--data-flood", "4000", "--data-flood-code", "42"});
    ASSERT_TRUE(s.start());
    Client data(s.server.port());
    // From before the channel opens, so from before the flood starts.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hex(*s.openChannel(data, 8)), "00");
    // At 4000 a second, 2000 updates take at least 1000 * 2000 / 4000 = 500 ms from the start
    // taken above.
    constexpr std::size_t kUpdates = 2000;  // half a second of the flood
    std::size_t updates = 0;
    while (updates < kUpdates) {
        auto message = data.message();
        ASSERT_TRUE(message);
        // One message can hold several updates back to back, each an origin, a code and a size of
        // 0 with no payload; the inner loop reads them until the message is used up.
        Unpacker u(*message);
        std::string origin;
        std::uint8_t code = 0;
        std::uint32_t size = 1;
        while (u.remaining() > 0) {
            ASSERT_TRUE(u.text(origin) && u.u8(code) && u.u32(size));
            EXPECT_EQ(origin, "velmora");
            EXPECT_EQ(code, 42);
            EXPECT_EQ(size, 0u);
            ++updates;
        }
    }
    // The flood keeps to its rate: it never sends more than it has had the time for. A busy
    // machine only makes the updates come later (the flood then catches up, still within the
    // rate).
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000 * kUpdates / 4000));
}

// Each list must keep the server from starting; every list has two elements, which the message
// below reads.
TEST(TestServerProcess, RefusesBadScriptOptions)
{
    const std::vector<std::vector<std::string>> refused = {
        {"--script-package", "hostile:no-such-package"},
        {"--script-package", "dotdot-name"},
        {"--data-flood", "-5"},
    };
    for (const auto& args : refused) {
        TestServerProcess server(args);
        EXPECT_FALSE(server.started()) << args[0] << " " << args[1];
    }
}

// --video-paced: once encoded (by the first channel), the frames of a later channel go out at
// the frame rate.
TEST(TestServerChannels, PacedPreencodedVideoKeepsTheFrameRate)
{
    // Six 64x48 frames at 20 fps, pre-encoded and paced, with frame times written to the file.
    FrameTimesFile times;
    Session first({"--width", "64", "--height", "48", "--frames", "6", "--fps", "20", "--audio", "none",
                   "--data", "off", "--video-preencode", "--video-paced", "--frame-times", times.path()});
    ASSERT_TRUE(first.start());
    ASSERT_EQ(preencodedFrames(first, 6).size(), 6u);
    Client command(first.server.port());
    std::string id;
    ASSERT_EQ(command.greet(&id), 0);
    Client video(first.server.port());
    ASSERT_TRUE(video.send(Packer().u8(7).text(id).take()));
    ASSERT_EQ(firstByte(video.message()), 0);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(video.message()) << i;
    const auto lines = times.lines();
    // Six lines per channel. The check below spans five gaps of 50 ms at 20 fps on the second
    // channel; the 200 ms bound allows one gap lost to a late frame 0.
    ASSERT_EQ(lines.size(), 12u);
    // Frames 0 to 5 are due 250 ms apart; a late frame 0 shortens that (back to back they
    // would take a few milliseconds).
    EXPECT_GE(lines[11].second - lines[6].second, 200'000'000);
}
