// The test server's content site, over HTTP as the client's downloads reach it: the contents
// lists, the thumbnails, the server lists naming the server itself, and what it refuses.

#include <httplib.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "testserver_process.h"

using velmora::testserver::TestServerProcess;

namespace {

// How long a request waits to connect and for each read: a guard against a hang, not a bound
// on the speed.
constexpr time_t kHangGuardSeconds = 30;

// A single server process, started with the content site on and the data channel off, serves every
// test of this suite; SetUpTestSuite and TearDownTestSuite create and delete it once around all of
// them.
class ContentSiteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new TestServerProcess({"--content-site", "--data", "off"}); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    // Each test first requires a started server whose content site listens on a port of its own,
    // separate from the command port.
    void SetUp() override
    {
        ASSERT_TRUE(s_server->started()) << s_server->error();
        ASSERT_GT(s_server->contentSitePort(), 0);
        ASSERT_NE(s_server->contentSitePort(), s_server->port());
    }

    // A fresh client per request keeps no connection between requests; a failed connection yields
    // an empty Result, which is why callers assert it before reading status or body.
    httplib::Result get(const std::string& path)
    {
        httplib::Client client(TestServerProcess::host(), s_server->contentSitePort());
        client.set_connection_timeout(kHangGuardSeconds, 0);
        client.set_read_timeout(kHangGuardSeconds, 0);
        return client.Get(path);
    }

    // The id is inserted without URL encoding, so a caller passes ids that are already encoded,
    // such as "..%2F..".
    static std::string api(const std::string& cmd, const std::string& id)
    {
        return "/contents/api.php?cmd=" + cmd + "&id=" + id;
    }

    static TestServerProcess* s_server;
};

TestServerProcess* ContentSiteTest::s_server = nullptr;

// Reads four bytes most significant first: bytes 00 00 00 C0 give 192. at() throws
// std::out_of_range when fewer than four bytes follow the offset.
std::uint32_t bigEndianAt(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// The search resumes one character past each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
int countOf(const std::string& text, const std::string& what)
{
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST_F(ContentSiteTest, ServesTheContentsLists)
{
    struct Case {
        const char* id;
        int entries;
    };
    for (const Case& c : {Case{"demo", 3}, Case{"empty", 0}, Case{"hostile", 3}}) {
        SCOPED_TRACE(c.id);
        auto result = get(api("getcontents", c.id));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        const std::string& body = result->body;
        // rfind with position 0 can only match at the start, so a result of 0 means the body
        // begins with the declaration.
        EXPECT_EQ(body.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << "the declaration comes first";
        EXPECT_EQ(countOf(body, "<KyrnContents "), 1);
        EXPECT_EQ(countOf(body, "<KyrnContent id="), c.entries);
        EXPECT_EQ(countOf(body, "<Image>"), c.entries);
    }
    auto demo = get(api("getcontents", "demo"));
    ASSERT_TRUE(demo);
    EXPECT_NE(demo->body.find("<KyrnContent id=\"harbour\">"), std::string::npos);
    EXPECT_NE(demo->body.find("<Image>harbour</Image>"), std::string::npos);

    // Characters of the hostile entries arrive escaped, so the list stays well-formed.
    auto hostile = get(api("getcontents", "hostile"));
    ASSERT_TRUE(hostile);
    EXPECT_NE(hostile->body.find("<Image>../../../outside</Image>"), std::string::npos);
    EXPECT_NE(hostile->body.find("id=\"a&amp;b=c\""), std::string::npos);

    // An id the site knows as "invalid" still answers 200, but with a body holding no element at
    // all.
    auto invalid = get(api("getcontents", "invalid"));
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->status, 200);
    EXPECT_EQ(invalid->body.find('<'), std::string::npos) << "no XML at all";
}

TEST_F(ContentSiteTest, ServesEveryThumbnailOfTheDemoAsPng)
{
    for (const char* image : {"harbour", "city", "alpine"}) {
        SCOPED_TRACE(image);
        auto result = get(api("getcontentimage", image));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->get_header_value("Content-Type"), "image/png");
        const std::string& png = result->body;
        // 33 bytes cover the 8-byte signature plus the whole IHDR chunk (4 length, 4 type, 13
        // data, 4 CRC), so the offsets read below lie inside the body.
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        // The chunk type follows the signature and the 4-byte length; the width starts at 16 and
        // the height at 20.
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(bigEndianAt(png, 16), 192u);
        EXPECT_EQ(bigEndianAt(png, 20), 144u);
        EXPECT_LT(png.size(), 64u * 1024u) << "thumbnails stay small";
    }
    // Two fetches of one image must match byte for byte, while a different image must differ.
    auto first = get(api("getcontentimage", "city"));
    auto second = get(api("getcontentimage", "city"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, second->body) << "the same picture every time";
    auto other = get(api("getcontentimage", "alpine"));
    ASSERT_TRUE(other);
    EXPECT_NE(first->body, other->body);
}

TEST_F(ContentSiteTest, ServerListNamesTheTestServerItself)
{
    auto result = get(api("getservers", "harbour"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    const std::string& body = result->body;
    EXPECT_EQ(body.rfind("<?xml", 0), 0u);
    EXPECT_NE(body.find("<Kyrnervers>"), std::string::npos);
    EXPECT_EQ(countOf(body, "<KyrnServer "), 1);
    EXPECT_NE(body.find("globalip=\"127.0.0.1\""), std::string::npos);
    // The listed port must be the test server's command port, not the content site's.
    EXPECT_NE(body.find("globalport=\"" + std::to_string(s_server->port()) + "\""), std::string::npos);
    EXPECT_NE(body.find("status=\"0\""), std::string::npos);
}

TEST_F(ContentSiteTest, UnknownPathsAndIdsAnswerNotFound)
{
    // Unknown commands, ids, an empty id, and paths that try to leave the site, encoded or not,
    // all answer 404 rather than any other status.
    const std::string notFound[] = {
        "/",
        "/contents/",
        "/contents/api.php",
        "/contents/api.php?cmd=unknown&id=demo",
        api("getcontents", "nosuchlist"),
        api("getcontents", ""),
        api("getcontentimage", "nosuchimage"),
        api("getcontentimage", "..%2F..%2Fetc%2Fpasswd"),
        api("getcontentimage", "../outside"),
        api("getservers", "nosuchcontent"),
        "/contents/api.php/../../etc/passwd?cmd=getcontents&id=demo",
    };
    for (const std::string& path : notFound) {
        SCOPED_TRACE(path);
        auto result = get(path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 404);
    }
}

TEST_F(ContentSiteTest, RefusesBodiesAndOtherMethods)
{
    httplib::Client client(TestServerProcess::host(), s_server->contentSitePort());
    client.set_read_timeout(kHangGuardSeconds, 0);
    // A 4096-byte POST need only be answered with something other than 200; the next GET shows the
    // shared server still serving.
    auto post = client.Post(api("getcontents", "demo"), std::string(4096, 'x'), "text/plain");
    ASSERT_TRUE(post);
    EXPECT_NE(post->status, 200);
    auto stillThere = get(api("getcontents", "demo"));
    ASSERT_TRUE(stillThere);
    EXPECT_EQ(stillThere->status, 200);
}

TEST(ContentSiteOption, WithoutTheOptionThereIsNoSite)
{
    // Its own process without --content-site reports port 0 for the site.
    TestServerProcess server({"--data", "off"});
    ASSERT_TRUE(server.started()) << server.error();
    EXPECT_EQ(server.contentSitePort(), 0);
}

}  // namespace
