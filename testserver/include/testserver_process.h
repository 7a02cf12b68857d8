#pragma once
// Starts velmora-testserver as a child process for a test and stops it again.
//
//   #include "testserver_process.h"
//   velmora::testserver::TestServerProcess server({"--auth", "password", "--password", "pw"});
//   ASSERT_TRUE(server.started()) << server.error();
//   kyrn_cli_connect(cli, server.host(), server.port(), ...);
//   // ~TestServerProcess sends SIGTERM, waits a moment, then SIGKILL, and reaps the child.
//
// The helper always starts the server on 127.0.0.1 with an ephemeral port and a self-stop
// time-out: it puts "--bind 127.0.0.1 --port 0 --exit-after-seconds 300 --exit-with-parent"
// (the server also stops when the test process dies) before the test's
// own arguments (the server takes the last value of a repeated option, so a test can still
// shorten the self-stop). The port comes from the server's first line on stdout, "PORT <n>",
// read with a time-out. The server's stderr stays the test's stderr. With "--content-site"
// the server prints "CONTENT_SITE_PORT <n>" just before that line: contentSitePort() gives it
// (0 without the option).
//
// The binary is found through, in this order: the environment variable VELMORA_TESTSERVER,
// the compile definition VELMORA_TESTSERVER_PATH (set by the CMake target
// velmora_testserver_process, which test programs link), "./velmora-testserver".
//
// Header-only and independent of the libraries under test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

#ifndef VELMORA_TESTSERVER_PATH
#define VELMORA_TESTSERVER_PATH "./velmora-testserver"
#endif

namespace velmora::testserver {

inline std::string default_binary()
{
    const char* fromEnv = std::getenv("VELMORA_TESTSERVER");
    if (fromEnv != nullptr && *fromEnv != '\0')
        return fromEnv;
    return VELMORA_TESTSERVER_PATH;
}

class TestServerProcess {
public:
    // Spawns the server and waits up to startTimeout for its "PORT <n>" line.
    // Never throws: check started(), and error() for the reason of a failure.
    explicit TestServerProcess(std::vector<std::string> args = {},
                               std::chrono::milliseconds startTimeout = std::chrono::seconds(10),
                               std::string binary = default_binary())
    {
        start(std::move(args), startTimeout, binary);
    }

    ~TestServerProcess() { stop(); }

    TestServerProcess(const TestServerProcess&) = delete;
    TestServerProcess& operator=(const TestServerProcess&) = delete;

    bool started() const { return m_port > 0; }
    int port() const { return m_port; }
    int contentSitePort() const { return m_contentSitePort; }
    pid_t pid() const { return m_pid; }
    static const char* host() { return "127.0.0.1"; }
    const std::string& error() const { return m_error; }

    // True while the child has not exited (reaps it when it has).
    bool running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_exitStatus = status;
            m_pid = -1;
            return false;
        }
        return r == 0;
    }

    // SIGTERM, up to `grace` to exit, then SIGKILL; always reaps. Returns the exit code
    // (0 for a clean stop), 128 + signal when killed, -1 when there was no child.
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(3))
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            auto deadline = std::chrono::steady_clock::now() + grace;
            while (running() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (m_pid > 0) {
                ::kill(m_pid, SIGKILL);
                int status = 0;
                while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
                }
                m_exitStatus = status;
                m_pid = -1;
            }
        }
        m_port = 0;
        m_contentSitePort = 0;
        if (m_exitStatus < 0)
            return -1;
        if (WIFEXITED(m_exitStatus))
            return WEXITSTATUS(m_exitStatus);
        if (WIFSIGNALED(m_exitStatus))
            return 128 + WTERMSIG(m_exitStatus);
        return -1;
    }

private:
    void start(std::vector<std::string> args, std::chrono::milliseconds timeout, const std::string& binary)
    {
        std::vector<std::string> argv = {binary, "--bind", "127.0.0.1", "--port", "0",
                                         "--exit-after-seconds", "300", "--exit-with-parent"};
        argv.insert(argv.end(), std::make_move_iterator(args.begin()),
                    std::make_move_iterator(args.end()));
        std::vector<char*> cargv;
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);

        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            m_error = std::string("pipe failed: ") + std::strerror(errno);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGTERM);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = -1;
        int rc = ::posix_spawn(&pid, binary.c_str(), &actions, &attr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            m_error = "cannot start " + binary + ": " + std::strerror(rc);
            return;
        }
        m_pid = pid;
        m_port = readPortLine(fds[0], timeout);
        ::close(fds[0]);
        if (m_port <= 0) {
            if (!running())
                m_error += " (the server exited)";
            stop(std::chrono::milliseconds(500));
        }
    }

    int readPortLine(int fd, std::chrono::milliseconds timeout)
    {
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                m_error = "no PORT line from the server within the time-out";
                return 0;
            }
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                continue;
            char c;
            ssize_t n = ::read(fd, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = "the server closed its output before printing its port";
                return 0;
            }
            if (c != '\n') {
                if (line.size() < 64)
                    line.push_back(c);
                continue;
            }
            if (line.rfind("CONTENT_SITE_PORT ", 0) == 0 && m_contentSitePort == 0) {
                m_contentSitePort = parsePort(line.c_str() + 18);
                line.clear();
                if (m_contentSitePort > 0)
                    continue;
            } else if (line.rfind("PORT ", 0) == 0) {
                if (int port = parsePort(line.c_str() + 5); port > 0)
                    return port;
            }
            m_error = "unexpected line from the server: " + line;
            return 0;
        }
    }

    static int parsePort(const char* text)
    {
        int port = std::atoi(text);
        return port > 0 && port < 65536 ? port : 0;
    }

    pid_t m_pid = -1;
    int m_port = 0;
    int m_contentSitePort = 0;
    int m_exitStatus = -1;
    std::string m_error;
};

}  // namespace velmora::testserver
