/*
 * Holds the per-client state of the test server and the registry that creates, finds and removes
 * it. Every non-atomic Session member is read and written under the session's one mutex, and the
 * getters hand back copies, so several connection threads can share a session. Data messages go
 * from pushData into a bounded queue that waitData drains, and end() wakes those waiters and shuts
 * down the registered channel sockets. The registry maps generated client IDs to shared pointers;
 * ending sessions and removing them from the registry are separate calls.
 */
#include "session.h"

#include <cctype>

#include <algorithm>
#include <chrono>

namespace ts {

Session::Session(std::string clientId, const Faults& faults, bool authenticated)
    : m_clientId(std::move(clientId)), m_authenticated(authenticated), m_faults(faults)
{
}

Faults Session::faults() const
{
    // A copy is returned under the lock, so a caller gets a consistent snapshot even while
    // addFaults runs on another thread.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_faults;
}

bool Session::addFaults(const std::string& faultList, std::string& error)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The list is applied to a copy, so a list that fails part-way leaves the session's faults as
    // they were.
    Faults updated = m_faults;
    if (!applyFaults(updated, faultList, error))
        return false;
    m_faults = updated;
    return true;
}

bool Session::addChannel(const std::shared_ptr<FrameSocket>& socket)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // This is checked under the same lock that end() takes, so a channel is either registered
    // before end() and shut down by it, or refused here.
    if (m_ended.load())
        return false;
    m_channels.push_back(socket);
    return true;
}

void Session::removeChannel(const std::shared_ptr<FrameSocket>& socket)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_channels.erase(std::remove(m_channels.begin(), m_channels.end(), socket), m_channels.end());
}

void Session::end()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The flag is set under the lock before the notify, so a waiter in waitData cannot miss it
    // between its predicate check and its sleep.
    m_ended.store(true);
    for (auto& channel : m_channels)
        channel->shutdownBoth();
    m_dataReady.notify_all();
}

void Session::pushData(Bytes message)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The queue is bounded by dropping the oldest entry: with 4096 queued, a push removes the
    // front first and the size stays 4096.
    if (m_pendingData.size() == kPendingDataLimit)
        m_pendingData.pop_front();
    m_pendingData.push_back(std::move(message));
    m_dataReady.notify_all();
}

bool Session::waitData(Bytes& message, int ms)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The predicate guards against spurious wakeups; the wait also returns on time-out with the
    // predicate still false.
    m_dataReady.wait_for(guard, std::chrono::milliseconds(ms),
                         [this] { return !m_pendingData.empty() || m_ended.load(); });
    // An ended session reports false even when messages are still queued, so they are never handed
    // out after end().
    if (m_pendingData.empty() || m_ended.load())
        return false;
    message = std::move(m_pendingData.front());
    m_pendingData.pop_front();
    return true;
}

void Session::recordInform(Bytes record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lastInform = std::move(record);
}

Bytes Session::lastInform() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastInform;
}

void Session::recordCommand(Bytes record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Same oldest-first dropping as the data queue, keeping at most kCommandLogLimit records.
    if (m_commandLog.size() == kCommandLogLimit)
        m_commandLog.pop_front();
    m_commandLog.push_back(std::move(record));
}

Bytes Session::takeCommandLog()
{
    std::lock_guard<std::mutex> guard(m_lock);
    Packer log;
    // Records are appended without their own length, so a reader finds each record's end by
    // parsing its fields; two records give a 4-byte count of 2 followed by both records back to
    // back.
    log.u32(static_cast<std::uint32_t>(m_commandLog.size()));
    for (const Bytes& record : m_commandLog)
        log.raw(record);
    m_commandLog.clear();
    return log.take();
}

void Session::setContent(std::uint8_t type, Bytes versionAndBody)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_contents[type] = std::move(versionAndBody);
}

bool Session::content(std::uint8_t type, Bytes& versionAndBody) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_contents.find(type);
    if (it == m_contents.end())
        return false;
    versionAndBody = it->second;
    return true;
}

namespace {
std::string answerKey(const std::string& extension, std::uint8_t category, std::uint8_t command)
{
    std::string key;
    // Only the extension is lowercased, so "Ext", 3, 12 and "ext", 3, 12 both map to the key
    // "ext/3/12".
    for (char c : extension)
        key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key + "/" + std::to_string(category) + "/" + std::to_string(command);
}
}  // namespace

void Session::setAnswer(const std::string& extension, std::uint8_t category, std::uint8_t command,
                        Bytes statusAndFields)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A second answer for the same key replaces the first.
    m_answers[answerKey(extension, category, command)] = std::move(statusAndFields);
}

bool Session::answer(const std::string& extension, std::uint8_t category, std::uint8_t command,
                     Bytes& statusAndFields) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_answers.find(answerKey(extension, category, command));
    if (it == m_answers.end())
        return false;
    statusAndFields = it->second;
    return true;
}

std::shared_ptr<Session> SessionRegistry::create(const Faults& faults, bool authenticated, int maxClients)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A maxClients of 0 or below means no limit; sessions that ended but were not yet removed
    // still count.
    if (maxClients > 0 && m_sessions.size() >= static_cast<std::size_t>(maxClients))
        return nullptr;
    // IDs come from a counter that only grows, giving "c1", "c2" and so on, and an ID is not
    // handed out again after removal.
    std::string id = "c";
    id += std::to_string(m_nextId++);
    auto session = std::make_shared<Session>(id, faults, authenticated);
    // The map orders IDs as strings, so "c10" comes before "c2" in forEach.
    m_sessions[id] = session;
    return session;
}

std::shared_ptr<Session> SessionRegistry::find(const std::string& clientId) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_sessions.find(clientId);
    // The shared pointer keeps the session alive for the caller even if it is removed from the
    // registry meanwhile.
    return it == m_sessions.end() ? nullptr : it->second;
}

void SessionRegistry::remove(const std::string& clientId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_sessions.erase(clientId);
}

void SessionRegistry::endAll()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Sessions are ended but stay registered; remove takes them out.
    for (auto& [id, session] : m_sessions)
        session->end();
}

void appendDataUpdate(Packer& message, const std::string& origin, std::uint8_t code, const Bytes& payload)
{
    // For example, origin "x", code 5 and a 3-byte payload give 0x81 'x', 0x05, 00 00 00 03, then
    // the 3 payload bytes.
    message.text(origin).u8(code).u32(static_cast<std::uint32_t>(payload.size())).raw(payload);
}

}  // namespace ts
