/*
 * Runs the test server. run accepts TCP connections on the socket that listen opened and gives
 * each one its own worker thread. The worker's first request makes the connection either a command
 * connection or a video, audio or data channel. A command connection greets the client, creates a
 * session in m_sessions and then handles authentication, execute, inform and leave requests until
 * it closes; channels later join that session by its client id. Fault settings bend the answers at
 * each step: global ones come from the options, per-session ones from Session::faults. When run
 * ends it sets m_stop, which makes every wait in the workers give up; it then shuts down the open
 * sockets and joins all workers.
 */
#include "server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "chaos.h"
#include "media.h"

namespace ts {

namespace {

// Request types of the protocol.
enum RequestType : std::uint8_t {
    kGreeting = 0,
    kPassword = 1,
    kUserPassword = 2,
    kLeave = 4,
    kExecute = 5,
    kInform = 6,
    kVideoRequest = 7,
    kDataRequest = 8,
    kAudioRequest = 9,
};

// Status bytes of greeting and channel answers.
constexpr std::uint8_t kOk = 0x00;
// Status bytes up to this value count as success. A greeting or channel fault status above it is
// sent on its own and ends the connection; one at or below it leads a full answer.
constexpr std::uint8_t kSuccessMax = 0x4F;
constexpr std::uint8_t kCommandUnreadable = 0x80;
constexpr std::uint8_t kCommandUnsupported = 0x81;
constexpr std::uint8_t kVersionUnreadable = 0x82;     // greeting
constexpr std::uint8_t kVersionMismatch = 0x83;       // greeting
constexpr std::uint8_t kPropertiesUnreadable = 0x84;  // greeting
// Greeting and channel answers reuse byte values with different meanings: 0x84 is unreadable
// properties on a greeting but not connected on a channel, and 0x82 means both an unreadable
// version and an unreadable client id.
constexpr std::uint8_t kNotConnected = 0x84;          // channel
constexpr std::uint8_t kNotAuthenticated = 0x85;      // channel
constexpr std::uint8_t kNotProvided = 0x86;           // channel
constexpr std::uint8_t kUnavailable = 0x87;           // channel
constexpr std::uint8_t kClientIdUnreadable = 0x82;
constexpr std::uint8_t kUnknownClientId = 0x83;
constexpr std::uint8_t kTooManyUsers = 0x86;
constexpr std::uint8_t kAuthRejected = 0x21;
constexpr std::uint8_t kProtocolVersion = 2;
// Every readRequest call gets this bound, so no request frame above 64 MiB is accepted.
constexpr std::size_t kMaxRequestSize = 64u << 20;
// Set as SO_SNDTIMEO on each accepted socket, so a write to a client that stops reading fails
// after 10 seconds instead of blocking its worker indefinitely.
constexpr int kSendTimeoutSeconds = 10;

using Clock = std::chrono::steady_clock;

// Data requests, and any other type, map to the data channel. serveConnection calls serveChannel
// only for the three channel request types.
unsigned channelKind(std::uint8_t requestType)
{
    switch (requestType) {
    case kVideoRequest: return kVideoChannel;
    case kAudioRequest: return kAudioChannel;
    default: return kDataChannel;
    }
}

const char* channelName(unsigned kind)
{
    return kind == kVideoChannel ? "video" : kind == kAudioChannel ? "audio" : "data";
}

Bytes statusOnly(std::uint8_t status)
{
    return Packer().u8(status).take();
}

std::uint64_t unixMillis()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

Server::Server(Options options)
    : m_options(std::move(options)),
      m_collaboration(m_sessions, m_options.adminPassword),
      m_commands(makeCommandTable(m_options, m_collaboration))
{
}

Server::~Server()
{
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

void Server::log(const std::string& text) const
{
    if (m_options.verbose)
        std::fprintf(stderr, "[testserver] %s\n", text.c_str());
}

// The frame-times file is opened first when a path is set, so a bad path fails before any socket
// exists. With port 0 the system picks a port, and getsockname reads back the one actually bound.
// The result is that port, or -1 with `error` set.
int Server::listen(std::string& error)
{
    if (!m_options.frameTimesPath.empty() && !m_frameTimes.open(m_options.frameTimesPath, error))
        return -1;
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // SO_REUSEADDR lets a restarted server bind a port whose old connections are still in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(m_options.port));
    if (::inet_pton(AF_INET, m_options.bindAddress.c_str(), &addr.sin_addr) != 1) {
        error = "bad bind address";
        return -1;
    }
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, SOMAXCONN) != 0) {
        error = std::string("bind/listen: ") + std::strerror(errno);
        return -1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// The 200 ms poll timeout makes the loop check the stop flag, the parent and the self-stop
// deadline even when no client connects, and finished workers are joined every round. A readable
// wakeFd only ends the wait; the loop then checks stopRequested again. The deadline is computed
// once and is ignored when exitAfterSeconds is 0 or less.
void Server::run(const std::atomic<bool>& stopRequested, int wakeFd)
{
    auto deadline = Clock::now() + std::chrono::seconds(m_options.exitAfterSeconds);
    // The parent pid is read once. When the starting process exits, this process is reparented,
    // getppid changes, and the loop ends under exitWithParent.
    const pid_t parent = ::getppid();
    while (!stopRequested.load()) {
        if (m_options.exitWithParent && ::getppid() != parent) {
            log("the starting process has gone");
            break;
        }
        if (m_options.exitAfterSeconds > 0 && Clock::now() >= deadline) {
            log("self-stop time reached");
            break;
        }
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int r = ::poll(fds, wakeFd >= 0 ? 2 : 1, 200);
        reapWorkers(false);
        if (r <= 0 || (fds[1].revents & POLLIN))
            continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval sendTimeout{kSendTimeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        auto socket = std::make_shared<FrameSocket>(fd);
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The lock stays held until the thread and its done flag are stored. The worker's own
        // erase of its socket waits on this lock, so it always comes after the insert.
        std::lock_guard<std::mutex> guard(m_lock);
        m_openSockets.insert(socket);
        m_workers.push_back(Worker{std::thread([this, socket, done] {
                                       serveConnection(socket);
                                       {
                                           std::lock_guard<std::mutex> g(m_lock);
                                           m_openSockets.erase(socket);
                                       }
                                       done->store(true);
                                   }),
                                   done});
    }
    // Shutdown order: m_stop is set first so that pauses and reads in the workers give up. Then
    // every session is ended, and every socket still open is shut down both ways to wake blocked
    // reads. Only then are all workers joined, whether finished or not.
    m_stop.store(true);
    m_sessions.endAll();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& socket : m_openSockets)
            socket->shutdownBoth();
    }
    reapWorkers(true);
}

// Workers are moved out with splice under the lock and joined after the lock is released. A
// finishing worker takes m_lock itself to erase its socket, so joining while holding the lock
// could wait forever.
void Server::reapWorkers(bool all)
{
    std::list<Worker> finished;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (all || it->done->load()) {
                finished.splice(finished.end(), m_workers, it++);
            } else {
                ++it;
            }
        }
    }
    for (auto& worker : finished)
        worker.thread.join();
}

// Sleeps in steps of at most 10 ms so a stop is noticed quickly. It returns true once `ms` has
// passed, at once for ms of 0 or less. It returns false when m_stop is set first, including when
// it was already set on entry.
bool Server::pause(int ms) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stop.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(10)));
    }
    return false;
}

// Keep-alives go out first, as many as the faults ask for. When trickling, the length prefix is
// built here and the frame goes out one byte per write, with a pause before every byte except the
// first; a 3-byte answer takes 7 writes and 6 pauses. A stop or a failed write returns false, and
// callers close the connection on that.
bool Server::sendAnswer(FrameSocket& socket, const Faults& faults, const Bytes& answer)
{
    for (int i = 0; i < faults.keepAlivesBeforeAnswer; ++i)
        if (!socket.writeKeepAlive())
            return false;
    if (faults.trickleAnswerMs <= 0)
        return socket.writeFrame(answer);
    // The whole frame, its length included, one byte at a time.
    const Bytes frame = Packer().u32(static_cast<std::uint32_t>(answer.size())).raw(answer).take();
    for (std::size_t i = 0; i < frame.size(); ++i)
        if ((i > 0 && !pause(faults.trickleAnswerMs)) || !socket.writeRaw(&frame[i], 1))
            return false;
    return true;
}

// ---- connections ----------------------------------------------------------------------------

void Server::serveConnection(const std::shared_ptr<FrameSocket>& socket)
{
    // An unreadable first frame ends the connection silently. An empty first frame leaves type at
    // 0, so it is handled as a greeting whose version byte then fails to read. Other types get
    // kCommandUnsupported, and the connection closes when this returns.
    Bytes first;
    if (socket->readRequest(first, kMaxRequestSize, m_stop) != FrameSocket::ReadResult::Frame)
        return;
    Unpacker request(first);
    std::uint8_t type = 0;
    request.u8(type);
    switch (type) {
    case kGreeting:
        serveCommandConnection(socket, request);
        break;
    case kVideoRequest:
    case kAudioRequest:
    case kDataRequest:
        serveChannel(socket, type, request);
        break;
    default:
        log("first request of unsupported type " + std::to_string(type));
        socket->writeFrame(statusOnly(kCommandUnsupported));
        break;
    }
}

// The checks run in order: version byte readable, version equal to 2, then a nested properties
// blob. Each failure gets its own status and ends the connection before any session exists. A
// greeting fault status above kSuccessMax is refused the same way; one at or below it replaces kOk
// in the normal answer.
void Server::serveCommandConnection(const std::shared_ptr<FrameSocket>& socket, Unpacker& greeting)
{
    const Faults& faults = m_options.faults;
    std::uint8_t version = 0;
    Bytes properties;
    if (!greeting.u8(version)) {
        sendAnswer(*socket, faults, statusOnly(kVersionUnreadable));
        return;
    }
    if (version != kProtocolVersion) {
        sendAnswer(*socket, faults, statusOnly(kVersionMismatch));
        return;
    }
    if (!greeting.nestedBlob(properties)) {
        sendAnswer(*socket, faults, statusOnly(kPropertiesUnreadable));
        return;
    }
    if (faults.greetingStatus > kSuccessMax) {
        sendAnswer(*socket, faults, statusOnly(static_cast<std::uint8_t>(faults.greetingStatus)));
        return;
    }
    auto session = m_sessions.create(faults, m_options.authType == 0, m_options.maxClients);
    // A null session from create is answered as too many users.
    if (!session) {
        sendAnswer(*socket, faults, statusOnly(kTooManyUsers));
        return;
    }
    const std::string id = session->clientId();
    // The end of the session (a chaos ending among others) closes the command connection too.
    session->addChannel(socket);
    log("greeting from " + id + " (" + std::to_string(properties.size()) + " bytes of device properties)");

    Packer answer;
    answer.u8(faults.greetingStatus >= 0 ? static_cast<std::uint8_t>(faults.greetingStatus) : kOk);
    // A truncated greeting sends only the status byte. Otherwise the client id and the auth type
    // follow, with the fault's override of the type taking precedence when it is 0 or more.
    if (!faults.greetingTruncated) {
        int authType = faults.authTypeOverride >= 0 ? faults.authTypeOverride : m_options.authType;
        answer.text(id).u8(static_cast<std::uint8_t>(authType));
    }
    bool open = sendAnswer(*socket, faults, answer.bytes());

    Bytes frame;
    // Requests are handled until a handler returns false, the client closes, or the server stops.
    // The leave and authentication paths and handleCommand read the session's faults afresh for
    // each request, so faults set while the connection runs apply to those requests.
    while (open && socket->readRequest(frame, kMaxRequestSize, m_stop) == FrameSocket::ReadResult::Frame) {
        Unpacker request(frame);
        std::uint8_t type = 0;
        request.u8(type);
        switch (type) {
        case kPassword:
        case kUserPassword:
            open = handleAuthentication(*socket, *session, type, request);
            break;
        case kExecute:
        case kInform:
            open = handleCommand(*socket, *session, type == kInform, request);
            break;
        case kLeave: {
            // A missing or foreign client id only counts an error; the leave still proceeds. The
            // answer carries the status and the session's error count, and then the loop ends.
            Faults current = session->faults();
            std::string leaving;
            if (!request.text(leaving) || leaving != id)
                session->countError();
            log(id + " leaves");
            if (current.silentLeave) break;  // the next read ends once the client closes
            std::uint8_t status = current.leaveStatus >= 0 ? static_cast<std::uint8_t>(current.leaveStatus) : kOk;
            sendAnswer(*socket, current, Packer().u8(status).u32(session->errors()).take());
            open = false;
            break;
        }
        default:
            session->countError();
            log(id + ": request of type " + std::to_string(type) + " on the command connection ignored");
            break;
        }
    }
    log(id + ": command connection ends, session over");
    // However the loop ended, the session is ended, its collaboration state is dropped, and it is
    // removed from the sessions, in that order.
    session->end();
    m_collaboration.sessionEnded(id);
    m_sessions.remove(id);
}

// Type 1 carries the id and password, and type 2 carries a user between them; the short-circuit
// means a type 1 request never reads a user. The checks run in order: unreadable request, foreign
// id, refusal fault, then the configured auth type. With authType 0 any password passes, and a
// request type that does not match the configured type is rejected. The answer is a single status
// byte.
bool Server::handleAuthentication(FrameSocket& socket, Session& session, std::uint8_t type, Unpacker& request)
{
    Faults faults = session.faults();
    std::string id, user, password;
    bool readable = request.text(id) && (type == kPassword || request.text(user)) && request.text(password);
    std::uint8_t result = kOk;
    if (!readable) {
        result = kCommandUnreadable;
        session.countError();
    } else if (id != session.clientId()) {
        result = kUnknownClientId;
        session.countError();
    } else if (faults.refuseAuth > 0) {
        result = static_cast<std::uint8_t>(faults.refuseAuth);
    } else if (m_options.authType == 0) {
        result = kOk;
    } else if (type == kPassword) {
        result = (m_options.authType == 1 && password == m_options.password) ? kOk : kAuthRejected;
    } else {
        result = (m_options.authType == 2 && user == m_options.user && password == m_options.password)
                     ? kOk
                     : kAuthRejected;
    }
    if (result == kOk)
        session.setAuthenticated(true);
    log(session.clientId() + (result == kOk ? ": authenticated" : ": authentication refused"));
    return sendAnswer(socket, faults, statusOnly(result));
}

// An inform never gets an answer, because `answer` returns true without sending. The fault checks
// run before the extension is parsed and apply only to executes. closeOnExecute comes even before
// the authentication check, so it closes unauthenticated connections too.
bool Server::handleCommand(FrameSocket& socket, Session& session, bool inform, Unpacker& request)
{
    Faults faults = session.faults();
    auto answer = [&](const Bytes& bytes) { return inform || sendAnswer(socket, faults, bytes); };
    std::string id;
    if (!request.text(id)) {
        session.countError();
        return answer(statusOnly(kCommandUnreadable));
    }
    if (id != session.clientId()) {
        session.countError();
        return answer(statusOnly(kUnknownClientId));
    }
    if (!inform && faults.closeOnExecute) {
        log(id + ": closing the command connection on an execute (fault)");
        return false;
    }
    if (!session.authenticated())
        return answer(statusOnly(kNotAuthenticated));
    if (!inform && faults.slowAnswerMs > 0 && !pause(faults.slowAnswerMs))
        return false;
    if (!inform && faults.noAnswer) {
        log(id + ": leaving an execute unanswered (fault)");
        return true;
    }
    if (!inform && faults.endlessProgressMs > 0) {
        log(id + ": answering an execute with progress only (fault)");
        // Until the client gives up (the connection ends) or the server stops.
        for (int step = 1; !m_stop.load(); ++step) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(faults.endlessProgressMs);
            while (!m_stop.load() && std::chrono::steady_clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Each progress answer is status 1 plus the fraction 1 - 1/(step + 1), giving 0.5,
            // 0.667, 0.75 and so on, which approaches 1 without reaching it.
            if (!sendAnswer(socket, faults, Packer().u8(1).fixedFloat(1.0 - 1.0 / (step + 1)).take()))
                return false;
        }
        return false;
    }
    if (!inform && faults.executeStatus >= 0)
        return answer(statusOnly(static_cast<std::uint8_t>(faults.executeStatus)));

    std::string extension;
    std::uint8_t category = 0, command = 0;
    if (!request.text(extension)) {
        session.countError();
        return answer(statusOnly(kCommandUnreadable));
    }
    // "velmora" commands always carry category and command; the test extension does too;
    // any other extension may carry anything, and then reaches its extension's handler or the
    // default row.
    Bytes body = request.rest();
    // With fewer than two bytes left, category and command stay 0, and the command is logged and
    // recorded as 0/0.
    if (request.remaining() >= 2) {
        request.u8(category);
        request.u8(command);
    }
    log(id + (inform ? ": inform " : ": execute ") + extension + " " + std::to_string(category) + "/" +
        std::to_string(command));
    // Every command record holds the extension, category, command and the remaining bytes. Informs
    // are also recorded as informs, and anything outside the test extension is also recorded as a
    // command.
    const Bytes record = Packer().text(extension).u8(category).u8(command).binary(request.rest()).take();
    if (inform)
        session.recordInform(record);
    if (!isTestExtension(extension))
        session.recordCommand(record);
    Bytes fixed;
    // A fixed answer set for the session takes precedence over the command table. An empty fixed
    // answer leaves the execute unanswered.
    if (session.answer(extension, category, command, fixed)) {
        if (inform || fixed.empty())
            return true;
        return sendAnswer(socket, faults, fixed);
    }
    CommandRequest commandRequest{session, inform, extension, category, command, request, m_stop, std::move(body)};
    ProgressSink sink([&](const Bytes& bytes) { return sendAnswer(socket, faults, bytes); }, inform);
    // The handler may send progress answers through the sink, which uses sendAnswer with the
    // session's faults. The final answer is the result status followed by its fields. Nothing is
    // sent for an inform, or when the result asks to stay unanswered.
    CommandResult result = m_commands.find(extension, category, command)(commandRequest, sink);
    if (inform)
        return true;
    if (result.unanswered) {
        log(id + ": leaving the execute unanswered (option)");
        return true;
    }
    Packer reply;
    reply.u8(result.status).raw(result.fields);
    return sendAnswer(socket, faults, reply.bytes());
}

// ---- channels -------------------------------------------------------------------------------

void Server::serveChannel(const std::shared_ptr<FrameSocket>& socket, std::uint8_t requestType, Unpacker& request)
{
    // A channel joins an existing session by its client id. The checks run in order: id readable,
    // session known, not ended, authenticated. Until the session is found the global faults shape
    // the answers; after that the session's own faults do.
    const unsigned kind = channelKind(requestType);
    const Faults& global = m_options.faults;
    std::string id;
    if (!request.text(id)) {
        sendAnswer(*socket, global, statusOnly(kClientIdUnreadable));
        return;
    }
    auto session = m_sessions.find(id);
    if (!session) {
        sendAnswer(*socket, global, statusOnly(kUnknownClientId));
        return;
    }
    Faults faults = session->faults();
    if (session->ended()) {
        sendAnswer(*socket, faults, statusOnly(kNotConnected));
        return;
    }
    if (!session->authenticated()) {
        sendAnswer(*socket, faults, statusOnly(kNotAuthenticated));
        return;
    }
    std::uint8_t status = kOk;
    // A channel status fault applies only to channels in the fault's channel mask. Above
    // kSuccessMax it is the whole answer; otherwise it leads the normal answer.
    if (faults.channelStatus >= 0 && (faults.channels & kind)) {
        status = static_cast<std::uint8_t>(faults.channelStatus);
        if (status > kSuccessMax) {
            sendAnswer(*socket, faults, statusOnly(status));
            return;
        }
    }

    Packer answer;
    answer.u8(status);
    std::unique_ptr<MediaSource> media;
    std::string error;
    if (kind == kVideoChannel) {
        if (m_options.video == VideoMode::None) {
            sendAnswer(*socket, faults, statusOnly(kNotProvided));
            return;
        }
        media = makeVideoSource(m_options, error);
        if (media) {
            // The maximum frame size comes from the options override when that is 0 or more, and
            // from the source otherwise.
            std::uint32_t maxSize = m_options.maxFrameSizeOverride >= 0
                                        ? static_cast<std::uint32_t>(m_options.maxFrameSizeOverride)
                                        : media->maxFrameSize();
            answer.u16(static_cast<std::uint16_t>(m_options.width))
                .u16(static_cast<std::uint16_t>(m_options.height))
                .u8(media->format())
                .u32(maxSize)
                .binary(media->extraData());
        }
    } else if (kind == kAudioChannel) {
        if (m_options.audio == AudioMode::None) {
            sendAnswer(*socket, faults, statusOnly(kNotProvided));
            return;
        }
        media = makeAudioSource(m_options, error);
        if (media) {
            // The first audio field is the fault's flag on a faulted audio channel, and 1
            // otherwise.
            answer.u8(static_cast<std::uint8_t>((faults.channels & kind) ? faults.audioFlag : 1))
                .u32(static_cast<std::uint32_t>(m_options.sampleRate))
                .u8(static_cast<std::uint8_t>(m_options.audioChannels))
                .u8(media->format())
                .u32(media->maxFrameSize())
                .binary(media->extraData());
        }
    } else if (!m_options.data) {
        sendAnswer(*socket, faults, statusOnly(kNotProvided));
        return;
    }
    // A video or audio source that fails to build is reported on stderr even when logging is off,
    // and the channel is answered as unavailable. The data channel needs no source.
    if (kind != kDataChannel && !media) {
        std::fprintf(stderr, "[testserver] %s channel: %s\n", channelName(kind), error.c_str());
        sendAnswer(*socket, faults, statusOnly(kUnavailable));
        return;
    }
    // If the session refuses the socket, the answer is not connected. Otherwise the channel
    // streams until it ends and is then removed from the session.
    if (!session->addChannel(socket)) {
        sendAnswer(*socket, faults, statusOnly(kNotConnected));
        return;
    }
    log(id + ": " + channelName(kind) + " channel open");
    // The answer goes out through writeFrame directly, so the answer faults (keep-alives,
    // trickling) do not touch a successful channel answer.
    if (socket->writeFrame(answer.bytes()))
        streamChannel(*socket, *session, kind, faults, media.get());
    log(id + ": " + channelName(kind) + " channel closed");
    session->removeChannel(socket);
}

namespace {

// Sleeps until `due` in short steps; false when `alive` turns false first.
template <typename Alive>
bool sleepUntil(Clock::time_point due, const Alive& alive)
{
    // Sleeps in steps of at most 20 ms. `alive` is checked once more at the end, so a stop that
    // arrives during the last step still returns false.
    while (Clock::now() < due) {
        if (!alive())
            return false;
        auto step = std::min<Clock::duration>(std::chrono::milliseconds(20), due - Clock::now());
        std::this_thread::sleep_for(step);
    }
    return alive();
}

Bytes periodicDataMessage(std::uint32_t counter)
{
    Packer message;
    // Each periodic message holds one update for "testserver" with the number 1. Its payload is
    // the counter as uint32 followed by the wall-clock time in milliseconds as uint64.
    appendDataUpdate(message, "testserver", 1, Packer().u32(counter).u64(unixMillis()).take());
    return message.take();
}

// A message whose one update announces more payload than the message holds.
Bytes truncatedDataMessage()
{
    Packer message;
    // The stated payload length of 1000 is followed by only 10 bytes.
    message.text("testserver").u8(2).u32(1000);
    const std::uint8_t some[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    message.raw(some, sizeof some);
    return message.take();
}

// The updates of --data-flood: `rate` per second, sent as one message every 10 ms holding
// the updates due by then.
class DataFlood {
public:
    // Keeps the total sent since `start` in step with rate × elapsed time, so a late message
    // catches up, up to 65535 updates in one message. A rate of 0 or less turns the flood off, and
    // due never becomes true.
    DataFlood(int rate, int code, Clock::time_point start)
        : m_rate(rate), m_code(static_cast<std::uint8_t>(code)), m_start(start), m_next(start)
    {
    }
    bool due(Clock::time_point now) const { return m_rate > 0 && now >= m_next; }
    // Milliseconds until the next message (a day when there is no flood).
    int msUntilDue(Clock::time_point now) const
    {
        if (m_rate <= 0)
            return 86400000;
        return static_cast<int>(std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(m_next - now).count()));
    }
    Bytes next(Clock::time_point now)
    {
        const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start).count();
        // With rate 1000 and 25 ms elapsed the target is 25; if 20 were already sent, this message
        // holds 5. Taking the min of target and m_sent keeps the unsigned subtraction from
        // wrapping.
        const std::uint64_t target = static_cast<std::uint64_t>(m_rate) * static_cast<std::uint64_t>(elapsedMs) / 1000;
        const std::uint64_t count = std::min<std::uint64_t>(target - std::min(target, m_sent), kMaxPerMessage);
        m_sent += count;
        // The next message falls due 10 ms after now, not on a fixed schedule from start.
        m_next = now + kPeriod;
        Packer message;
        for (std::uint64_t i = 0; i < count; ++i)
            appendDataUpdate(message, "velmora", m_code, Bytes{});
        return message.take();
    }

private:
    static constexpr auto kPeriod = std::chrono::milliseconds(10);
    static constexpr std::uint64_t kMaxPerMessage = 65535;
    int m_rate;
    std::uint8_t m_code;
    Clock::time_point m_start;
    Clock::time_point m_next;
    std::uint64_t m_sent = 0;
};

}  // namespace

// Runs one loop per channel until the server stops, the session ends, the client closes, or a
// write fails. Each round first drains what the client sent. Media channels pace frames at start +
// interval × produced, so after a slow round the next frames are due at once rather than the
// schedule shifting. The data channel sends, in order of precedence, a due flood message, a
// message queued for the session, or a periodic or chaos message once the data interval has
// passed.
void Server::streamChannel(FrameSocket& socket, Session& session, unsigned kind, const Faults& faults,
                           MediaSource* media)
{
    auto alive = [&] { return !m_stop.load() && !session.ended(); };
    const bool faulty = (faults.channels & kind) != 0;
    const Clock::time_point start = Clock::now();
    std::uint64_t produced = 0;   // frames made so far (pacing)
    int sent = 0;                 // frames sent so far (fault counters)
    std::uint32_t dataCounter = 0;
    const bool videoLimited = kind == kVideoChannel && m_options.frames > 0;
    DataFlood flood(kind == kDataChannel ? m_options.dataFloodRate : 0, m_options.dataFloodCode, start);
    std::unique_ptr<ChaosData> chaos;
    // Each session gets its own chaos sequence, seeded from the option's seed and the hash of its
    // client id.
    if (kind == kDataChannel && m_options.chaosSeed >= 0)
        chaos = std::make_unique<ChaosData>(static_cast<std::uint64_t>(m_options.chaosSeed),
                                            std::hash<std::string>{}(session.clientId()));

    while (alive()) {
        if (!socket.drainIncoming()) {
            log(std::string(channelName(kind)) + " channel closed by the client");
            return;
        }
        Bytes frame;
        if (media != nullptr) {
            // Once the frame limit is reached, the video channel stays open but idle and checks
            // again every 100 ms.
            if (videoLimited && produced >= static_cast<std::uint64_t>(m_options.frames)) {
                sleepUntil(Clock::now() + std::chrono::milliseconds(100), alive);   // idle channel
                continue;
            }
            auto due = start + std::chrono::microseconds(media->frameIntervalUs() * static_cast<std::int64_t>(produced));
            if (!sleepUntil(due, alive))
                return;
            ++produced;
            if (!media->next(frame)) {
                std::fprintf(stderr, "[testserver] %s encoding failed\n", channelName(kind));
                return;
            }
        } else if (flood.due(Clock::now())) {
            frame = flood.next(Clock::now());
        } else {
            // The wait is capped at 100 ms and at the time until the next flood message. For
            // example, with interval 250, produced 2 and 700 ms since start, the due time is 750
            // and the wait is 50 ms.
            int interval = m_options.dataIntervalMs;
            int waitMs = 100;
            if (interval > 0) {
                auto due = start + std::chrono::milliseconds(std::int64_t(interval) * static_cast<std::int64_t>(produced + 1));
                waitMs = static_cast<int>(std::max<std::int64_t>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count()));
                waitMs = std::min(waitMs, 100);
            }
            waitMs = std::min(waitMs, flood.msUntilDue(Clock::now()));
            if (!session.waitData(frame, waitMs)) {
                // On a timeout, a periodic or chaos message is made only when an interval is set
                // and its due time has passed; otherwise the loop starts over. The chaos ending is
                // checked after the message is made, so that message is never sent when the
                // channel drops or the session ends.
                auto due = start + std::chrono::milliseconds(std::int64_t(interval) * static_cast<std::int64_t>(produced + 1));
                if (interval <= 0 || Clock::now() < due)
                    continue;
                ++produced;
                frame = chaos ? chaos->nextMessage() : periodicDataMessage(dataCounter++);
                if (chaos && chaos->ending(produced) == ChaosData::Ending::DropChannel) {
                    log("data channel dropped (chaos)");
                    return;
                }
                if (chaos && chaos->ending(produced) == ChaosData::Ending::EndSession) {
                    log("session ended (chaos)");
                    session.end();
                    return;
                }
            }
        }
        if (frame.empty())
            continue;   // the encoder is still filling its pipeline

        // Fault points are compared with `sent`, the number of frames already written, so
        // dropAfter 0 drops the channel before its first frame. Each fault point matches at most
        // once, because sent only grows.
        if (faulty) {
            if (faults.dropAfter == sent) {
                log(std::string(channelName(kind)) + " channel dropped (fault)");
                return;
            }
            if (faults.closeMidFrameAfter == sent) {
                Packer partial;
                // The full length prefix goes out but only the first half of the frame, 8 of 17
                // bytes for example, and the channel then closes.
                partial.u32(static_cast<std::uint32_t>(frame.size())).raw(frame.data(), frame.size() / 2);
                socket.writeRaw(partial.bytes().data(), partial.bytes().size());
                log(std::string(channelName(kind)) + " channel closed mid-frame (fault)");
                return;
            }
            if (faults.hugeLengthAfter == sent) {
                // Four 0xFF bytes make the length 0xFFFFFFFF, and the other 16 bytes are zero. The
                // server then waits for the client to close before returning.
                const std::uint8_t huge[20] = {0xFF, 0xFF, 0xFF, 0xFF};
                socket.writeRaw(huge, sizeof huge);
                log(std::string(channelName(kind)) + " channel sent length 0xFFFFFFFF (fault)");
                socket.waitPeerClose(10000, m_stop);
                return;
            }
            if (kind == kDataChannel && faults.truncatedDataAfter == sent)
                frame = truncatedDataMessage();
            for (int i = 0; i < faults.keepAlivesBetween; ++i)
                if (!socket.writeKeepAlive())
                    return;
        }
        // produced was counted up before the frame was made, so produced - 1 is the index of the
        // frame being sent.
        if (kind == kVideoChannel)
            m_frameTimes.record(produced - 1);
        if (!socket.writeFrame(frame))
            return;
        ++sent;
    }
}

}  // namespace ts
