#pragma once
// A minimal client of the test server for its own tests: framed requests on a socket, the
// greeting, commands, and a running server with a session.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testserver_process.h"
#include "wire.h"

namespace testserver_client {

using velmora::testserver::TestServerProcess;
using ts::Bytes;
using ts::Packer;
using ts::Unpacker;

// "01 AB ..." for the bytes given.
inline std::string hex(const Bytes& b)
{
    std::string s;
    char buf[4];
    for (auto v : b) {
        std::snprintf(buf, sizeof buf, "%02X ", v);
        s += buf;
    }
    if (!s.empty())
        s.pop_back();
    return s;
}


class Client {
public:
    explicit Client(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        // Ordinary answers are waited for this long: a guard against a hang, not a bound on the
        // speed. A test that expects silence sets a short wait itself.
        timeval tv{30, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Client() { ::close(m_fd); }

    bool connected() const { return m_connected; }

    void setReceiveTimeoutMs(int ms)
    {
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }

    bool send(const Bytes& payload)
    {
        Packer frame;
        frame.u32(static_cast<std::uint32_t>(payload.size())).raw(payload);
        return ::send(m_fd, frame.bytes().data(), frame.bytes().size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(frame.bytes().size());
    }

    // Reads n bytes; false on time-out or end of stream (eof tells which).
    bool readExact(std::uint8_t* out, std::size_t n)
    {
        std::size_t got = 0;
        m_eof = false;
        while (got < n) {
            ssize_t k = ::recv(m_fd, out + got, n - got, 0);
            if (k == 0)
                m_eof = true;
            if (k <= 0)
                return false;
            got += static_cast<std::size_t>(k);
        }
        return true;
    }

    // One frame, keep-alives included; nullopt on failure. lengthOut gets the raw length.
    std::optional<Bytes> frame(std::uint32_t* lengthOut = nullptr, std::uint32_t cap = 64u << 20)
    {
        std::uint8_t h[4];
        if (!readExact(h, 4))
            return std::nullopt;
        std::uint32_t n = (std::uint32_t(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
        if (lengthOut)
            *lengthOut = n;
        if (n > cap)
            return std::nullopt;
        Bytes b(n);
        if (n > 0 && !readExact(b.data(), n))
            return std::nullopt;
        return b;
    }

    // Next non-empty frame; counts the keep-alives skipped.
    std::optional<Bytes> message(int* keepAlives = nullptr)
    {
        while (true) {
            auto f = frame();
            if (!f || !f->empty())
                return f;
            if (keepAlives)
                ++*keepAlives;
        }
    }

    bool eof() const { return m_eof; }

    // Greeting; returns status, and client ID and auth type when present.
    std::uint8_t greet(std::string* id = nullptr, std::uint8_t* auth = nullptr, std::uint8_t version = 2)
    {
        Packer g;
        g.u8(0).u8(version).u64(5).raw(reinterpret_cast<const std::uint8_t*>("props"), 5);
        if (!send(g.bytes()))
            return 0xFF;
        auto answer = message();
        if (!answer)
            return 0xFE;
        Unpacker u(*answer);
        std::uint8_t status = 0xFD;
        u.u8(status);
        std::string ignoredId;
        std::uint8_t ignoredAuth;
        if (u.text(id ? *id : ignoredId))
            u.u8(auth ? *auth : ignoredAuth);
        return status;
    }

    Bytes command(std::uint8_t type, const std::string& id, const std::string& ext, std::uint8_t cat,
                  std::uint8_t cmd, const Bytes& fields = {})
    {
        Packer p;
        p.u8(type).text(id).text(ext).u8(cat).u8(cmd).raw(fields);
        return p.take();
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_eof = false;
};

inline std::uint8_t firstByte(const std::optional<Bytes>& b)
{
    return (b && !b->empty()) ? (*b)[0] : 0xEE;
}

// A running server with an authenticated session and helpers to open channels.
struct Session {
    explicit Session(std::vector<std::string> args) : server(std::move(args)) {}

    bool start()
    {
        if (!server.started())
            return false;
        command = std::make_unique<Client>(server.port());
        return command->connected() && command->greet(&id) == 0;
    }

    // Opens a channel; returns its answer (status first) or nullopt.
    std::optional<Bytes> openChannel(Client& channel, std::uint8_t type)
    {
        if (!channel.send(Packer().u8(type).text(id).take()))
            return std::nullopt;
        return channel.message();
    }

    TestServerProcess server;
    std::unique_ptr<Client> command;
    std::string id;
};

}  // namespace testserver_client
