#pragma once
// Command-line options and the fault scenarios of the test server.

#include <cstdint>
#include <string>
#include <string_view>

namespace ts {

// Bounds of the picture detail and of the frames held by --video-preencode.
constexpr int kMaxVideoNoise = 64;
constexpr int kMaxPreencodedFrames = 3600;

enum class VideoMode { None, H264, Raw };
enum class AudioMode { None, Pcm, Aac };

enum ChannelKind : unsigned { kVideoChannel = 1, kAudioChannel = 2, kDataChannel = 4, kAllChannels = 7 };

// Misbehaviours a test can ask for, globally (--fault) or per session (the "test" command
// 0/3). A negative count means "off".
struct Faults {
    // streaming channels (those in `channels`)
    unsigned channels = kAllChannels;
    int closeMidFrameAfter = -1;   // after N frames: half a frame, then close
    int hugeLengthAfter = -1;      // after N frames: the length 0xFFFFFFFF and a few bytes
    int truncatedDataAfter = -1;   // data channel, after N messages: an update longer than its frame
    int dropAfter = -1;            // close the channel after N frames
    int keepAlivesBetween = 0;     // empty frames before every real frame
    int channelStatus = -1;        // answer channel requests with this status
    int audioFlag = 1;             // the flag of the audio stream parameters
    // command connection
    bool noAnswer = false;         // never answer an execute
    int refuseAuth = -1;           // answer every authentication with this non-zero result
    int executeStatus = -1;        // answer every execute with this status and nothing else
    int greetingStatus = -1;       // greeting status (success range: answer goes on normally)
    int authTypeOverride = -1;     // authentication type sent in the greeting answer
    bool greetingTruncated = false;// greeting answer ends after the status byte
    int leaveStatus = -1;          // status of the leave answer
    bool silentLeave = false;      // never answer the leave request (the client gives up)
    int keepAlivesBeforeAnswer = 0;// empty frames before every command answer
    bool closeOnExecute = false;   // close the command connection when an execute arrives
    int endlessProgressMs = -1;    // answer every execute with progress every N ms, never a result
    int slowAnswerMs = -1;         // answer every execute N ms late
    int trickleAnswerMs = -1;      // send every command-connection answer a byte every N ms
};

// Applies one fault "<name>[:arg]" or several separated by commas. False and a message
// for an unknown name or a bad argument.
bool applyFaults(Faults& faults, std::string_view faultList, std::string& error);
std::string faultHelp();

struct Options {
    std::string bindAddress = "127.0.0.1";
    bool allowNonLoopback = false;
    int port = 5881;
    int authType = 0;               // 0 none, 1 password, 2 user and password
    std::string user = "user";
    std::string password = "password";
    // Opens every collaboration item (icons, contents, comments) and starts a conference; the
    // same default as the client's administrator password setting.
    std::string adminPassword = "VelmoraAdmin2026";
    VideoMode video = VideoMode::H264;
    int width = 320;
    int height = 240;
    int fps = 25;
    int frames = 0;                 // 0: unlimited
    int videoBitrateKbps = 800;     // H.264 target bit rate at --fps
    int videoNoise = 0;             // 0: the plain picture; 1..64: amplitude of added detail
    bool videoPreencode = false;    // H.264: encode the --frames frames once, send them unpaced
    bool videoPaced = false;        // --video-preencode: the frames at --fps instead of unpaced
    std::string frameTimesPath;     // where the send time of every video frame goes (empty: nowhere)
    std::int64_t maxFrameSizeOverride = -1;
    AudioMode audio = AudioMode::Pcm;
    int sampleRate = 48000;
    int audioChannels = 2;
    bool data = true;
    int dataIntervalMs = 500;       // 0: only on request
    int maxClients = 0;             // 0: unlimited
    int exitAfterSeconds = 0;       // 0: run until SIGTERM
    bool exitWithParent = false;    // stop when the process that started it is gone
    bool verbose = false;
    Faults faults;
    // the session's script package (command 0/145) and content requests (0/90)
    std::string scriptFolder;       // empty: the sample session
    int scriptDebug = 0;            // the package's debug byte
    std::string scriptConstants;    // the constants text sent with the package
    std::string hostilePackage;     // a row of the hostile package table instead of the folder
    bool noScriptAnswer = false;    // never answer 0/145
    int contentStatus = -1;         // answer every content request with this status only
    // data flood: updates per second on the data channel, each {"velmora", code, no payload}
    int dataFloodRate = 0;
    int dataFloodCode = 12;
    // a hostile data channel (see chaos.h) from this seed; negative: off
    long long chaosSeed = -1;
    // the content site over HTTP on 127.0.0.1 (its own ephemeral port)
    bool contentSite = false;
};

enum class ParseResult { Ok, Help, Error };
ParseResult parseOptions(int argc, char** argv, Options& options, std::string& error);
std::string usageText();

}  // namespace ts
