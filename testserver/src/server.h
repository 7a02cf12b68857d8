#pragma once
// The listening server: accepts connections on one port; the first request of a
// connection decides what it is (greeting: a command connection; video, data or audio
// request: a channel of an existing session).

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "collaboration_state.h"
#include "commands.h"
#include "frame_times.h"
#include "options.h"
#include "session.h"
#include "wire.h"

namespace ts {

class MediaSource;

class Server {
public:
    explicit Server(Options options);
    ~Server();

    // Binds and listens; returns the port (the chosen one for --port 0) or -1 with error.
    int listen(std::string& error);
    // Serves until stopRequested is set or wakeFd becomes readable or the self-stop expires;
    // then ends every session and joins every connection thread.
    void run(const std::atomic<bool>& stopRequested, int wakeFd);

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void serveConnection(const std::shared_ptr<FrameSocket>& socket);
    void serveCommandConnection(const std::shared_ptr<FrameSocket>& socket, Unpacker& greeting);
    void serveChannel(const std::shared_ptr<FrameSocket>& socket, std::uint8_t requestType, Unpacker& request);
    bool handleAuthentication(FrameSocket& socket, Session& session, std::uint8_t type, Unpacker& request);
    bool handleCommand(FrameSocket& socket, Session& session, bool inform, Unpacker& request);
    void streamChannel(FrameSocket& socket, Session& session, unsigned kind, const Faults& faults,
                       MediaSource* media);
    bool sendAnswer(FrameSocket& socket, const Faults& faults, const Bytes& answer);
    // Waits ms milliseconds; false when the server stops meanwhile.
    bool pause(int ms) const;
    void reapWorkers(bool all);
    void log(const std::string& text) const;

    Options m_options;
    SessionRegistry m_sessions;
    CollaborationState m_collaboration;
    CommandTable m_commands;
    std::atomic<bool> m_stop{false};
    int m_listenFd = -1;
    std::mutex m_lock;
    std::set<std::shared_ptr<FrameSocket>> m_openSockets;
    std::list<Worker> m_workers;
    FrameTimeLog m_frameTimes;
};

}  // namespace ts
