// Tests of the HTTP download against a small server on 127.0.0.1, and of the identity.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../src/http_download.h"
#include "kyrn_http.h"

namespace fs = std::filesystem;

namespace {

// Byte i holds i mod 251, so a piece of the body that is lost, repeated or out of place changes
// the bytes compared, even at the 700- and 500-byte piece boundaries the server uses.
std::string pattern_bytes(size_t count)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// 2,500 bytes: /chunked sends it as five chunks of 500, and /stall-body sends only the first 100.
const std::string k_body = pattern_bytes(2500);

// A one-purpose HTTP/1.1 server: one thread per connection, every answer closes it.
class TinyHttpServer {
public:
    // Binds port 0 on the loopback address so the system picks a free port, and reads it back with
    // getsockname. On any failure it returns with m_port still 0 and no acceptor thread, which
    // tests catch by checking port() against 0.
    TinyHttpServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listener, 16) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { accept_loop(); });
    }

    // m_stop is seen by every wait_readable within one 20 ms poll, so the acceptor and any stalled
    // connection end. The acceptor is joined first because it is the only thread that adds to
    // m_connections.
    ~TinyHttpServer()
    {
        m_stop = true;
        if (m_acceptor.joinable())
            m_acceptor.join();
        for (std::thread& connection : m_connections)
            connection.join();
        ::close(m_listener);
    }

    TinyHttpServer(const TinyHttpServer&) = delete;
    TinyHttpServer& operator=(const TinyHttpServer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Counts every connection served, including those closed unanswered, so a test can show that a
    // refusal came before any request.
    int requests() const { return m_requests; }
    std::string last_request() const
    {
        std::lock_guard lock(m_mutex);
        return m_lastRequest;
    }

private:
    // Polls in 20 ms slices rather than blocking, so a stop is noticed quickly. Gives false on
    // stop or on a poll error.
    bool wait_readable(int fd) const
    {
        pollfd entry {fd, POLLIN, 0};
        while (!m_stop) {
            const int ready = ::poll(&entry, 1, 20);
            if (ready > 0)
                return true;
            if (ready < 0)
                return false;
        }
        return false;
    }

    // Each accepted client is served on its own thread. A failed accept is skipped and the loop
    // waits again.
    void accept_loop()
    {
        while (wait_readable(m_listener)) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                m_connections.emplace_back([this, client] { serve(client); });
        }
    }

    // Holds the connection open, silent, until the server stops.
    void stall(int fd) const
    {
        // Reads and discards until the peer closes, an error occurs or the server stops. The
        // client therefore gets no further bytes and only its own time-out ends the wait.
        char sink[256];
        while (wait_readable(fd))
            if (::recv(fd, sink, sizeof(sink), 0) <= 0)
                break;
    }

    // Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed
    // client into an error instead of a SIGPIPE that would end the test process. On error it gives
    // up silently.
    static void send_all(int fd, const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
        }
    }

    // Content-Length comes from the body, so answer("404 Not Found", "", "no such thing")
    // announces 13. Each extra header must end in \r\n, since the blank line that ends the headers
    // follows directly.
    static std::string answer(const std::string& status, const std::string& headers, const std::string& body)
    {
        return "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size())
            + "\r\n" + headers + "\r\n" + body;
    }

    void serve(int fd)
    {
        std::string request;
        char buffer[1024];
        // Reads only up to the blank line that ends the headers, capped at 16 KiB. Any request
        // body is left unread.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384 && wait_readable(fd)) {
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
        }
        // Counted before the path is parsed, so requests that match no route also count.
        ++m_requests;
        {
            std::lock_guard lock(m_mutex);
            m_lastRequest = request;
        }
        // With no space in the request, npos + 1 wraps to 0 and the target becomes empty. Such a
        // request matches no route and is closed unanswered.
        const size_t path_start = request.find(' ') + 1;
        const std::string target = request.substr(path_start, request.find(' ', path_start) - path_start);
        // The query is dropped, so "/body?qqq…" is served as /body.
        const std::string path = target.substr(0, target.find('?'));

        if (path == "/body") {
            const std::string all = answer("200 OK", "", k_body);
            // Slices the whole answer, status line and headers included, so the client must join
            // reads that split them.
            for (size_t at = 0; at < all.size(); at += 700) // in pieces, as a network delivers
                send_all(fd, all.substr(at, 700));
        } else if (path == "/chunked") {
            std::string all = "HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
            for (size_t at = 0; at < k_body.size(); at += 500) {
                char size_line[16];
                // The size line is in hex, so 500 gives "1f4\r\n". 2,500 divides evenly, so all
                // five chunks hold 500 bytes.
                std::snprintf(size_line, sizeof(size_line), "%zx\r\n", std::min<size_t>(500, k_body.size() - at));
                all += size_line + k_body.substr(at, 500) + "\r\n";
            }
            // The zero-size chunk and its blank line end the chunked body.
            send_all(fd, all + "0\r\n\r\n");
        } else if (path == "/empty") {
            send_all(fd, answer("200 OK", "", ""));
        } else if (path == "/missing") {
            send_all(fd, answer("404 Not Found", "", "no such thing"));
        } else if (path == "/redirect") {
            send_all(fd, answer("302 Found", "Location: /body\r\n", "moved"));
        } else if (path == "/redirect-file") {
            send_all(fd, answer("302 Found", "Location: file:///etc/hostname\r\n", "moved"));
        } else if (path == "/stall") {
            stall(fd);
        } else if (path == "/stall-body") {
            // Announces 2,500 bytes but sends 100 and then falls silent, so the body can never
            // complete.
            send_all(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2500\r\n\r\n" + k_body.substr(0, 100));
            stall(fd);
        } // anything else: closed without an answer
        ::close(fd);
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_requests {0};
    // Mutable so the const last_request can lock it while connection threads write m_lastRequest.
    mutable std::mutex m_mutex;
    std::string m_lastRequest;
    std::thread m_acceptor;
    std::vector<std::thread> m_connections; // touched by the acceptor only, until it is joined
};

// Copies each byte into one UTF-16 unit, which matches the text only for ASCII.
std::u16string widen(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

std::string downloaded_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HttpGet : public ::testing::Test {
protected:
    static fs::path make_folder()
    {
        std::string pattern = (fs::temp_directory_path() / "kyrn-http-XXXXXX").string();
        return ::mkdtemp(pattern.data());
    }
    // Runs before the members are destroyed, so the folder is removed while m_server still runs.
    ~HttpGet() override { fs::remove_all(m_folder); }

    int get(const std::string& url_path, const fs::path& file, const kyrn_http_limits* limits = nullptr)
    {
        const std::u16string url = widen(m_server.url(url_path));
        const std::u16string path = widen(file.string());
        return limits != nullptr ? kyrn_http_get_limited(url.c_str(), path.c_str(), limits)
                                 : kyrn_http_get(url.c_str(), path.c_str());
    }

    // Declaration order matters: m_file is built from m_folder, so m_folder must come first.
    fs::path m_folder = make_folder();
    fs::path m_file = m_folder / "download.bin";
    TinyHttpServer m_server;
};

TEST_F(HttpGet, DownloadsTheWholeBody)
{
    ASSERT_NE(m_server.port(), 0);
    // /redirect is followed to /body, so all three must yield the same bytes.
    for (const char* path : {"/body", "/chunked", "/redirect"}) {
        SCOPED_TRACE(path);
        // Removed each time, so each get must create the file itself.
        fs::remove(m_file);
        EXPECT_EQ(get(path, m_file), 0);
        EXPECT_EQ(downloaded_text(m_file), k_body);
    }
    // The last request is the /body request made after the redirect, so the headers are checked on
    // a followed request too.
    const std::string request = m_server.last_request();
    EXPECT_NE(request.find("User-Agent: kyrn HTTP Download\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("Cache-Control: no-cache\r\n"), std::string::npos) << request;
}

TEST_F(HttpGet, EmptyBodyGivesAnEmptyFile)
{
    // Existing content shows that an empty body truncates the file instead of leaving it
    // unchanged.
    std::ofstream(m_file, std::ios::binary) << "older content";
    EXPECT_EQ(get("/empty", m_file), 0);
    ASSERT_TRUE(fs::exists(m_file));
    EXPECT_EQ(fs::file_size(m_file), 0u); // an older file is truncated
}

TEST_F(HttpGet, StatusOtherThan200CreatesNoFile)
{
    EXPECT_EQ(get("/missing", m_file), -4);
    EXPECT_FALSE(fs::exists(m_file));
    // A redirect to a protocol other than http or https is not followed.
    EXPECT_EQ(get("/redirect-file", m_file), -4);
    EXPECT_FALSE(fs::exists(m_file));
}

TEST_F(HttpGet, FileThatCannotBeCreatedFailsAfterTheStatus)
{
    const fs::path nowhere = m_folder / "no-such-folder" / "download.bin";
    // A 200 whose file cannot be created gives -3, while a 404 to the same place gives -4. This
    // shows the status is checked before the file is opened.
    EXPECT_EQ(get("/body", nowhere), -3);
    EXPECT_EQ(get("/missing", nowhere), -4);
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
}

TEST_F(HttpGet, UrlsThatCannotBeOpened)
{
    // No route matches /hang-up, so the server closes the connection without answering.
    EXPECT_EQ(get("/hang-up", m_file), -2); // closed without an answer

    int closed_port = 0;
    {
        // Destroyed at once, leaving a port that no longer listens and so refuses the connection.
        TinyHttpServer gone;
        closed_port = gone.port();
    }
    const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port) + "/body";
    const std::string refused_schemes[] = {refused, "file:///etc/hostname",
                                           "ftp://127.0.0.1:" + std::to_string(m_server.port()) + "/body",
                                           "not a url", ""};
    const std::u16string path = widen(m_file.string());
    for (const std::string& url : refused_schemes) {
        SCOPED_TRACE(url);
        EXPECT_EQ(kyrn_http_get(widen(url).c_str(), path.c_str()), -2);
    }
    EXPECT_EQ(kyrn_http_get(nullptr, path.c_str()), -2);
    // A high surrogate with no low one after it is not valid UTF-16, so conversion fails before
    // any request.
    const std::u16string lone_surrogate = widen(m_server.url("/body")) + u'\xD800';
    EXPECT_EQ(kyrn_http_get(lone_surrogate.c_str(), path.c_str()), -2);
    EXPECT_FALSE(fs::exists(m_file));
}

TEST_F(HttpGet, LengthLimitsCountConvertedBytes)
{
    const std::string base = m_server.url("/body?");
    // Padded with 'q' to exactly 1,023 units. This is accepted, and one more unit is refused with
    // -2.
    const std::string longest = base + std::string(1023 - base.size(), 'q');
    const std::u16string path = widen(m_file.string());
    EXPECT_EQ(kyrn_http_get(widen(longest).c_str(), path.c_str()), 0);
    const int requests = m_server.requests();
    EXPECT_EQ(kyrn_http_get(widen(longest + "q").c_str(), path.c_str()), -2);
    EXPECT_EQ(m_server.requests(), requests); // refused before any request

    // 600 units of U+00E9 are 1,200 bytes of UTF-8: too long a path, though only 600 units.
    const std::u16string long_path = widen(m_folder.string() + "/") + std::u16string(600, u'\u00E9');
    // The path is measured after conversion to UTF-8, so 600 accented units count as 1,200 bytes.
    EXPECT_EQ(kyrn_http_get(widen(m_server.url("/body")).c_str(), long_path.c_str()), -3);
    EXPECT_EQ(kyrn_http_get(widen(m_server.url("/body")).c_str(), nullptr), -3);

    // A shorter non-ASCII path is written under its UTF-8 name.
    const std::u16string accented = widen(m_folder.string() + "/caf") + u"\u00E9\U0001F600.bin";
    EXPECT_EQ(kyrn_http_get(widen(m_server.url("/body")).c_str(), accented.c_str()), 0);
    // The UTF-8 encodings of U+00E9 and U+1F600 spelled out as bytes.
    EXPECT_EQ(downloaded_text(m_folder / "caf\xC3\xA9\xF0\x9F\x98\x80.bin"), k_body);
}

TEST_F(HttpGet, TimeOutEndsAStalledServer)
{
    kyrn_http_limits limits = k_defaultHttpLimits;
    // Far above what the server takes to send its status and first bytes on a busy machine:
    // the stalls never end, so only the time-out ends each get.
    limits.total_timeout_ms = 5000;
    EXPECT_EQ(get("/stall", m_file, &limits), -2); // no status ever came
    EXPECT_FALSE(fs::exists(m_file));
    // Status and headers arrived, so the failure is in the body (-3) and not in opening (-2).
    EXPECT_EQ(get("/stall-body", m_file, &limits), -3); // the body stopped after 100 bytes
    EXPECT_EQ(downloaded_text(m_file), k_body.substr(0, 100)); // the partial file stays
}

TEST_F(HttpGet, BodyLargerThanTheCapFails)
{
    kyrn_http_limits limits = k_defaultHttpLimits;
    limits.max_body_bytes = 1000;
    // 2,500 announced bytes exceed the cap of 1,000. A chunked body carries no length, so the cap
    // is only found while reading.
    EXPECT_EQ(get("/body", m_file, &limits), -3);    // announced by Content-Length
    EXPECT_EQ(get("/chunked", m_file, &limits), -3); // found while reading
    // Whatever was written before the cap was hit stays within it.
    EXPECT_LE(fs::exists(m_file) ? fs::file_size(m_file) : 0, 1000u);
    // A cap equal to the body size passes, so the limit is inclusive.
    limits.max_body_bytes = 2500;
    EXPECT_EQ(get("/chunked", m_file, &limits), 0);
    EXPECT_EQ(downloaded_text(m_file), k_body);
}

TEST(Identity, Constants)
{
    // These are fixed identity strings and numbers, checked exactly.
    EXPECT_STREQ(kyrn_compilation(), "Release build");
    EXPECT_EQ(kyrn_major_version(), 6);
    EXPECT_EQ(kyrn_minor_version(), 1);
    ASSERT_NE(kyrn_description(), nullptr);
    ASSERT_NE(kyrn_copyright(), nullptr);
    EXPECT_GT(std::strlen(kyrn_description()), 0u);
    EXPECT_NE(std::string(kyrn_copyright()).find("Copyright"), std::string::npos);
}

} // namespace
