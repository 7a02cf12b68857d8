#pragma once
// One client session of the test server: the client ID handed out in the greeting, its
// authentication state, its own faults, its open channels and its queue of data messages.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "options.h"
#include "wire.h"

namespace ts {

class Session {
public:
    Session(std::string clientId, const Faults& faults, bool authenticated);

    const std::string& clientId() const { return m_clientId; }
    bool authenticated() const { return m_authenticated.load(); }
    void setAuthenticated(bool v) { m_authenticated.store(v); }
    bool ended() const { return m_ended.load(); }

    Faults faults() const;
    bool addFaults(const std::string& faultList, std::string& error);

    void countError() { ++m_errors; }
    std::uint32_t errors() const { return m_errors.load(); }

    // Channels register so that the end of the session closes them.
    bool addChannel(const std::shared_ptr<FrameSocket>& socket);
    void removeChannel(const std::shared_ptr<FrameSocket>& socket);

    // Ends the session: every channel connection is shut down, waiting threads wake.
    void end();

    // Data messages asked for by commands (and the changes of the shared collaboration state),
    // sent by the data channel. A session without one keeps the last kPendingDataLimit.
    static constexpr std::size_t kPendingDataLimit = 4096;
    void pushData(Bytes message);
    // Waits up to ms for a queued message; false on time-out or when the session ended.
    bool waitData(Bytes& message, int ms);

    // The last inform of the session as the server read it: string extension, uint8
    // category, uint8 command, binary fields (empty before the first inform).
    void recordInform(Bytes record);
    Bytes lastInform() const;

    // Every command of the session but the test commands, in arrival order (at most
    // kCommandLogLimit; older ones are dropped): string extension, uint8 category, uint8
    // command, binary fields. takeCommandLog gives uint32 count and the records, and empties it.
    static constexpr std::size_t kCommandLogLimit = 4096;
    void recordCommand(Bytes record);
    Bytes takeCommandLog();

    // Content replies set by a test for this session: uint8 content version, then the body.
    void setContent(std::uint8_t type, Bytes versionAndBody);
    bool content(std::uint8_t type, Bytes& versionAndBody) const;

    // Fixed answers set by a test for this session: uint8 status, then the result fields.
    void setAnswer(const std::string& extension, std::uint8_t category, std::uint8_t command, Bytes statusAndFields);
    bool answer(const std::string& extension, std::uint8_t category, std::uint8_t command, Bytes& statusAndFields) const;

private:
    const std::string m_clientId;
    std::atomic<bool> m_authenticated;
    std::atomic<bool> m_ended{false};
    std::atomic<std::uint32_t> m_errors{0};
    mutable std::mutex m_lock;
    Faults m_faults;
    std::vector<std::shared_ptr<FrameSocket>> m_channels;
    std::deque<Bytes> m_pendingData;
    std::condition_variable m_dataReady;
    Bytes m_lastInform;
    std::deque<Bytes> m_commandLog;
    std::map<std::uint8_t, Bytes> m_contents;
    std::map<std::string, Bytes> m_answers;
};

class SessionRegistry {
public:
    // New session with a fresh client ID; null when maxClients sessions are open (0: no limit).
    std::shared_ptr<Session> create(const Faults& faults, bool authenticated, int maxClients);
    std::shared_ptr<Session> find(const std::string& clientId) const;
    void remove(const std::string& clientId);
    void endAll();
    // Runs `visit` on every open session, in the order of their client IDs, under the lock.
    template <typename Visit>
    void forEach(Visit visit) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& [id, session] : m_sessions)
            visit(*session);
    }

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::shared_ptr<Session>> m_sessions;
    std::uint64_t m_nextId = 1;
};

// One data update: string origin, uint8 code, uint32 size, payload.
void appendDataUpdate(Packer& message, const std::string& origin, std::uint8_t code, const Bytes& payload);

}  // namespace ts
