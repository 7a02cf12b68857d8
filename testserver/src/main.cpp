// velmora-testserver: the server side of the Velmora client protocol, for the protocol
// library's tests and for demonstrations. It speaks plain length-framed TCP on one port:
// a connection whose first request is a greeting becomes a command connection; one whose
// first request is a video (7), data (8) or audio (9) request becomes that channel of the
// session named by the client ID it carries.
//
// Interface for tests
//   velmora-testserver --port 0 [options]
//     prints exactly one line "PORT <n>" on stdout (flushed) once it listens; everything
//     else goes to stderr. Exits 0 on SIGTERM/SIGINT or when --exit-after-seconds expires.
//   testserver/include/testserver_process.h starts it as a child process (posix_spawn), reads
//   the port with a time-out and stops it in its destructor; link the CMake target
//   velmora_testserver_process to get the header and the binary's path.
//
// Options (the last of a repeated option wins; --fault accumulates)
//   --port N                 0 picks an ephemeral port (default 5881)
//   --bind A.B.C.D           default and normal value 127.0.0.1; any non-loopback address is
//                            refused unless --allow-non-loopback is given too
//   --auth none|password|user, --user NAME, --password TEXT   (defaults: none, user, password)
//   --video h264|raw|none    H.264 Annex B through libx264 (format 0x10, in-band SPS/PPS, no
//                            B-frames, a key frame every second) or raw ARGB (0x02); none
//                            answers video requests with 0x86
//   --width W --height H --fps N --frames N (0: unlimited; after N frames the channel idles)
//   --max-frame-size N       max encoded frame size announced for video (default: W*H for
//                            H.264, W*H*4 for raw)
//   --audio pcm|aac|none     440 Hz tone: PCM s16 native-endian (0x41, 20 ms frames) or AAC
//                            (0x50, AudioSpecificConfig as extra data); --sample-rate, --audio-channels
//   --data on|off, --data-interval-ms N   a data message every N ms (0: only on request)
//   --max-clients N          further greetings get 0x86
//   --exit-after-seconds N   self-stop
//   --exit-with-parent       stop when the process that started the server has gone
//   --fault NAME[:N][,...]   misbehaviours (see --help for the list): close-mid-frame,
//                            huge-length, truncated-data, drop-after, keepalive, channel-status,
//                            audio-flag, channels (mask limiting channel faults), no-answer,
//                            refuse-auth, execute-status, greeting-status, auth-type,
//                            greeting-truncated, leave-status, silent-leave, keepalive-answers, close-on-execute,
//                            endless-progress
//   --verbose                log sessions and requests on stderr
//   --script-folder DIR      the session package of 0/145: DIR holds NAME.velscript and
//                            NAME.velscriptresources/ (default: the sample session,
//                            "sample_session" beside the binary or in the source tree)
//   --script-debug N         the package's debug byte; --script-constants TEXT its constants
//   --script-package hostile:NAME   answer 0/145 with a hostile package (see --help)
//   --no-script-answer       never answer 0/145
//   --content-status S       answer every content request 0/90 with the status S alone
//   --data-flood N           N data updates per second, one message every 10 ms, origin
//                            "velmora", code --data-flood-code C (default 12), no payload
//   --content-site           also serve the content site over HTTP on 127.0.0.1, on an
//                            ephemeral port of its own printed as "CONTENT_SITE_PORT <n>" just
//                            before the PORT line (content_site.h: contents lists, thumbnails,
//                            server lists that name this server)
//
// Sessions: client IDs are "c1", "c2", ... With --auth none a session is authenticated at
// once; otherwise channels and executes answer 0x85 until an authentication succeeded.
// A rejected authentication answers 0x21. The leave answer is status 0 and the number of
// malformed requests seen in the session. When the command connection ends, the session
// ends and its channel connections are closed.
//
// Test commands (extension "test", category 0, then the command byte):
//   1 echo:      result = the command's remaining fields, byte for byte
//   2 progress:  uint8 K [, uint16 step ms, default 100]: K progress answers (status 1 and the
//                fraction i/(K+1) as a fixed-point float), then status 0 and uint8 K
//   3 set fault: ansistring "NAME[:N],...": adds faults to this session (checked when a channel
//                opens and on every command request)
//   4 push data: string origin, uint8 code, binary payload: one data message on the data channel
//   5 delay:     uint16 ms: answers status 0 after that delay, with no progress answers
//   program commands of the extension "velmora": see program_commands.h (content requests
//   0/90, the scene point 0/73, the script package 0/145).
//   any other command of any extension: status 0 and no result fields.
//
// Data messages: data updates {string origin, uint8 code, uint32 size, payload}; the periodic
// one has origin "testserver", code 1, payload uint32 counter and uint64 Unix milliseconds.
//
// Video picture: a drifting gradient, a moving white square, the frame number in digits, and
// the frame number's 32 bits in the first 32 pixels of the top row (white = 1, MSB first).

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "content_site.h"
#include "media.h"
#include "options.h"
#include "server.h"

namespace {

std::atomic<bool> g_stopRequested{false};
int g_wakePipe[2] = {-1, -1};

extern "C" void onStopSignal(int)
{
    g_stopRequested.store(true);
    if (g_wakePipe[1] >= 0) {
        const char byte = 1;
        ssize_t ignored = ::write(g_wakePipe[1], &byte, 1);
        (void)ignored;
    }
}

void installSignalHandlers()
{
    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    ts::Options options;
    std::string error;
    switch (ts::parseOptions(argc, argv, options, error)) {
    case ts::ParseResult::Help:
        std::fputs(ts::usageText().c_str(), stdout);
        return 0;
    case ts::ParseResult::Error:
        std::fprintf(stderr, "velmora-testserver: %s\n", error.c_str());
        return 2;
    case ts::ParseResult::Ok:
        break;
    }
    if (::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("velmora-testserver: pipe");
        return 1;
    }
    installSignalHandlers();
    ts::setCodecLogging(options.verbose);

    ts::Server server(options);
    int port = server.listen(error);
    if (port < 0) {
        std::fprintf(stderr, "velmora-testserver: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<ts::ContentSite> site;
    if (options.contentSite) {
        site = std::make_unique<ts::ContentSite>(port);
        const int sitePort = site->start(error);
        if (sitePort < 0) {
            std::fprintf(stderr, "velmora-testserver: %s\n", error.c_str());
            return 1;
        }
        std::printf("CONTENT_SITE_PORT %d\n", sitePort);
    }
    std::printf("PORT %d\n", port);
    std::fflush(stdout);
    server.run(g_stopRequested, g_wakePipe[0]);
    if (site)
        site->stop();
    return 0;
}
