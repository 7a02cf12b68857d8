/*
 * Turns the command line into Options through two tables. optionRows maps each option name to a
 * lambda that writes its value into a field. faultRows maps each fault name to its default, range
 * and setter on Faults. parseOptions accepts "--name value" and "--name=value" and applies options
 * in order, so a later value overwrites an earlier one while faults from repeated --fault add up.
 * It then checks combinations that single options cannot: even H.264 sizes, preencoding and pacing
 * prerequisites, and an IPv4 loopback bind unless allowed. faultHelp and usageText build the
 * --help text from the same fault table, so each row appears in both parsing and help.
 */
#include "options.h"

#include <arpa/inet.h>

#include <charconv>
#include <functional>
#include <vector>

#include "script_package.h"

namespace ts {

namespace {

// Accepts decimal or 0x/0X hexadecimal within the inclusive range [lo, hi], and the whole text
// must be consumed: "0x1F" gives 31, while "12a", "" and plain "0x" fail, since "0x" is too short
// to count as a prefix. out is written only on success, so callers can pass the target field
// itself.
bool parseInt(std::string_view text, long long lo, long long hi, long long& out)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// ---- faults ---------------------------------------------------------------------------------

struct FaultRow {
    const char* name;
    const char* help;
    // When false the fault is a flag, and any ":N" after its name is rejected.
    bool takesArg;
    // Used when the fault is named without ":N"; it is not checked against lo and hi.
    long long defaultArg;
    // Inclusive bounds for an explicit ":N".
    long long lo, hi;
    // Stores the chosen value into one field of Faults; flag rows ignore the value and set a bool.
    std::function<void(Faults&, long long)> apply;
};

const std::vector<FaultRow>& faultRows()
{
    // Built once, on the first call, as a function-local static; the order of the rows is the
    // order of the fault list in --help.
    static const std::vector<FaultRow> rows = {
        {"close-mid-frame", "after N frames send half a frame and close the channel", true, 0, 0, 1 << 30,
         [](Faults& f, long long n) { f.closeMidFrameAfter = int(n); }},
        {"huge-length", "after N frames send the frame length 0xFFFFFFFF", true, 0, 0, 1 << 30,
         [](Faults& f, long long n) { f.hugeLengthAfter = int(n); }},
        {"truncated-data", "after N data messages send one whose update overruns it", true, 0, 0, 1 << 30,
         [](Faults& f, long long n) { f.truncatedDataAfter = int(n); }},
        {"drop-after", "close the channel after N frames", true, 1, 0, 1 << 30,
         [](Faults& f, long long n) { f.dropAfter = int(n); }},
        {"keepalive", "send K empty frames before every real channel frame", true, 1, 0, 1000,
         [](Faults& f, long long n) { f.keepAlivesBetween = int(n); }},
        {"channel-status", "answer channel requests with status S", true, 0x86, 0, 255,
         [](Faults& f, long long n) { f.channelStatus = int(n); }},
        {"audio-flag", "send F as the audio stream flag", true, 0, 0, 255,
         [](Faults& f, long long n) { f.audioFlag = int(n); }},
        {"channels", "restrict channel faults: a mask, 1 video, 2 audio, 4 data", true, 7, 0, 7,
         [](Faults& f, long long n) { f.channels = unsigned(n); }},
        {"no-answer", "never answer an execute (the client times out)", false, 0, 0, 0,
         [](Faults& f, long long) { f.noAnswer = true; }},
        {"refuse-auth", "refuse every authentication with result R", true, 0x21, 1, 255,
         [](Faults& f, long long n) { f.refuseAuth = int(n); }},
        {"execute-status", "answer every execute with status S", true, 7, 0, 255,
         [](Faults& f, long long n) { f.executeStatus = int(n); }},
        {"greeting-status", "answer the greeting with status S", true, 0x85, 0, 255,
         [](Faults& f, long long n) { f.greetingStatus = int(n); }},
        {"auth-type", "announce authentication type T in the greeting", true, 3, 0, 255,
         [](Faults& f, long long n) { f.authTypeOverride = int(n); }},
        {"greeting-truncated", "greeting answer ends after its status byte", false, 0, 0, 0,
         [](Faults& f, long long) { f.greetingTruncated = true; }},
        {"leave-status", "answer the leave request with status S", true, 1, 0, 255,
         [](Faults& f, long long n) { f.leaveStatus = int(n); }},
        {"silent-leave", "never answer the leave request; the connection stays until the client closes it", false,
         0, 0, 0, [](Faults& f, long long) { f.silentLeave = true; }},
        {"keepalive-answers", "send K empty frames before every command answer", true, 1, 0, 1000,
         [](Faults& f, long long n) { f.keepAlivesBeforeAnswer = int(n); }},
        {"close-on-execute", "close the command connection when an execute arrives", false, 0, 0, 0,
         [](Faults& f, long long) { f.closeOnExecute = true; }},
        {"endless-progress", "answer every execute with a progress answer every N ms and never a result",
         true, 1000, 1, 60000, [](Faults& f, long long n) { f.endlessProgressMs = int(n); }},
        {"slow-answers", "answer every execute N ms late", true, 2900, 1, 60000,
         [](Faults& f, long long n) { f.slowAnswerMs = int(n); }},
        {"trickle-answers", "send every answer on the command connection (the greeting's too) one byte every N ms",
         true, 300, 1, 60000, [](Faults& f, long long n) { f.trickleAnswerMs = int(n); }},
    };
    return rows;
}

// Handles one item of a fault list. It splits at the first colon only, so "drop-after:3:4" yields
// the argument "3:4", which parseInt rejects. The name must match a row exactly, letter case
// included. "keepalive:5" sets keepAlivesBetween to 5, while "keepalive" alone sets it to the
// default 1.
bool applyOneFault(Faults& faults, std::string_view faultList, std::string& error)
{
    std::string_view name = faultList;
    std::string_view arg;
    bool hasArg = false;
    if (auto colon = faultList.find(':'); colon != std::string_view::npos) {
        name = faultList.substr(0, colon);
        arg = faultList.substr(colon + 1);
        hasArg = true;
    }
    for (const FaultRow& row : faultRows()) {
        if (name != row.name)
            continue;
        long long value = row.defaultArg;
        // A flag fault given any argument is an error, even an empty one as in "no-answer:".
        if (hasArg && !row.takesArg) {
            error = "fault " + std::string(name) + " takes no argument";
            return false;
        }
        // For a fault that takes an argument, an empty argument ("drop-after:") or one outside the
        // row's range fails here.
        if (hasArg && !parseInt(arg, row.lo, row.hi, value)) {
            error = "bad argument for fault " + std::string(name) + ": " + std::string(arg);
            return false;
        }
        row.apply(faults, value);
        return true;
    }
    // Reached only when no row has this name.
    error = "unknown fault: " + std::string(name);
    return false;
}

}  // namespace

// Empty items are skipped, so "a,,b" and a trailing comma are accepted. Parsing stops at the first
// failing item, with earlier items already written into faults. Because faults is never reset,
// repeated --fault options add up, and a fault named twice keeps its last value.
bool applyFaults(Faults& faults, std::string_view faultList, std::string& error)
{
    while (!faultList.empty()) {
        auto comma = faultList.find(',');
        // When there is no comma, substr takes the rest of the list as the last item.
        std::string_view one = faultList.substr(0, comma);
        if (!one.empty() && !applyOneFault(faults, one, error))
            return false;
        if (comma == std::string_view::npos)
            break;
        faultList.remove_prefix(comma + 1);
    }
    return true;
}

// Each row gives two lines: "  drop-after:N (default 1)", then the help text on an indented line;
// flag faults show no ":N".
std::string faultHelp()
{
    std::string text;
    for (const FaultRow& row : faultRows()) {
        text += "  ";
        text += row.name;
        if (row.takesArg)
            text += ":N (default " + std::to_string(row.defaultArg) + ")";
        text += "\n      ";
        text += row.help;
        text += "\n";
    }
    return text;
}

// ---- options --------------------------------------------------------------------------------

namespace {

struct OptionRow {
    const char* name;
    // When false the option is a flag, and its apply ignores the value it gets, even one given
    // with "=".
    bool takesValue;
    // Returns false with error set to reject the value; parseOptions then stops with
    // ParseResult::Error.
    std::function<bool(Options&, std::string_view, std::string&)> apply;
};

// Builds an apply for an int field of Options through a pointer to member. The bounds are
// inclusive, and the parsed long long is narrowed to int after the range check. On a bad number
// the field keeps its earlier value.
auto intOption(int Options::*field, long long lo, long long hi)
{
    return [=](Options& o, std::string_view v, std::string& error) {
        long long n;
        if (!parseInt(v, lo, hi, n)) {
            error = "bad number: " + std::string(v);
            return false;
        }
        o.*field = int(n);
        return true;
    };
}

// Searched linearly by exact name. The names are all distinct, so each argument matches at most
// one row.
const std::vector<OptionRow>& optionRows()
{
    static const std::vector<OptionRow> rows = {
        {"--port", true, intOption(&Options::port, 0, 65535)},
        {"--bind", true, [](Options& o, std::string_view v, std::string&) { o.bindAddress = v; return true; }},
        {"--allow-non-loopback", false, [](Options& o, std::string_view, std::string&) { o.allowNonLoopback = true; return true; }},
        {"--auth", true, [](Options& o, std::string_view v, std::string& e) {
             // The authentication type is stored as a number: none 0, password 1, user 2.
             if (v == "none") o.authType = 0;
             else if (v == "password") o.authType = 1;
             else if (v == "user") o.authType = 2;
             else { e = "--auth takes none, password or user"; return false; }
             return true; }},
        {"--user", true, [](Options& o, std::string_view v, std::string&) { o.user = v; return true; }},
        {"--password", true, [](Options& o, std::string_view v, std::string&) { o.password = v; return true; }},
        {"--admin-password", true, [](Options& o, std::string_view v, std::string&) { o.adminPassword = v; return true; }},
        {"--video", true, [](Options& o, std::string_view v, std::string& e) {
             if (v == "h264") o.video = VideoMode::H264;
             else if (v == "raw") o.video = VideoMode::Raw;
             else if (v == "none") o.video = VideoMode::None;
             else { e = "--video takes h264, raw or none"; return false; }
             return true; }},
        {"--width", true, intOption(&Options::width, 16, 8192)},
        {"--height", true, intOption(&Options::height, 16, 8192)},
        {"--fps", true, intOption(&Options::fps, 1, 240)},
        {"--frames", true, intOption(&Options::frames, 0, 1 << 30)},
        {"--video-bitrate", true, intOption(&Options::videoBitrateKbps, 16, 200000)},
        {"--video-noise", true, intOption(&Options::videoNoise, 0, kMaxVideoNoise)},
        {"--video-preencode", false, [](Options& o, std::string_view, std::string&) { o.videoPreencode = true; return true; }},
        {"--video-paced", false, [](Options& o, std::string_view, std::string&) { o.videoPaced = true; return true; }},
        {"--frame-times", true, [](Options& o, std::string_view v, std::string&) { o.frameTimesPath = v; return true; }},
        {"--max-frame-size", true, [](Options& o, std::string_view v, std::string& e) {
             // Accepts the full unsigned 32-bit range, which does not fit the int that intOption
             // produces, hence a lambda of its own.
             long long n;
             if (!parseInt(v, 0, 0xFFFFFFFFll, n)) { e = "bad --max-frame-size"; return false; }
             o.maxFrameSizeOverride = n;
             return true; }},
        {"--audio", true, [](Options& o, std::string_view v, std::string& e) {
             if (v == "pcm") o.audio = AudioMode::Pcm;
             else if (v == "aac") o.audio = AudioMode::Aac;
             else if (v == "none") o.audio = AudioMode::None;
             else { e = "--audio takes pcm, aac or none"; return false; }
             return true; }},
        {"--sample-rate", true, intOption(&Options::sampleRate, 8000, 96000)},
        {"--audio-channels", true, intOption(&Options::audioChannels, 1, 2)},
        {"--data", true, [](Options& o, std::string_view v, std::string& e) {
             if (v == "on") o.data = true;
             else if (v == "off") o.data = false;
             else { e = "--data takes on or off"; return false; }
             return true; }},
        {"--data-interval-ms", true, intOption(&Options::dataIntervalMs, 0, 3600000)},
        {"--max-clients", true, intOption(&Options::maxClients, 0, 100000)},
        {"--exit-after-seconds", true, intOption(&Options::exitAfterSeconds, 0, 86400 * 7)},
        {"--fault", true, [](Options& o, std::string_view v, std::string& e) { return applyFaults(o.faults, v, e); }},
        {"--exit-with-parent", false, [](Options& o, std::string_view, std::string&) { o.exitWithParent = true; return true; }},
        {"--verbose", false, [](Options& o, std::string_view, std::string&) { o.verbose = true; return true; }},
        {"--script-folder", true, [](Options& o, std::string_view v, std::string&) { o.scriptFolder = v; return true; }},
        {"--script-debug", true, intOption(&Options::scriptDebug, 0, 255)},
        {"--script-constants", true, [](Options& o, std::string_view v, std::string&) { o.scriptConstants = v; return true; }},
        {"--script-package", true, [](Options& o, std::string_view v, std::string& e) {
             constexpr std::string_view prefix = "hostile:";
             // rfind(prefix, 0) == 0 tests whether v starts with "hostile:"; the rest must be a
             // name findHostilePackage knows, and only that name is stored.
             if (v.rfind(prefix, 0) != 0 || findHostilePackage(std::string(v.substr(prefix.size()))) == nullptr) {
                 e = "--script-package takes hostile:NAME with a NAME of the list (see --help)";
                 return false;
             }
             o.hostilePackage = v.substr(prefix.size());
             return true; }},
        {"--no-script-answer", false, [](Options& o, std::string_view, std::string&) { o.noScriptAnswer = true; return true; }},
        {"--content-status", true, intOption(&Options::contentStatus, 0, 255)},
        {"--data-flood", true, intOption(&Options::dataFloodRate, 0, 1000000)},
        {"--data-flood-code", true, intOption(&Options::dataFloodCode, 0, 255)},
        {"--chaos", true, [](Options& o, std::string_view v, std::string& e) {
             // Parses straight into chaosSeed, which parseInt leaves unchanged on failure.
             if (!parseInt(v, 0, 0x7FFFFFFF, o.chaosSeed)) { e = "bad --chaos seed"; return false; }
             return true; }},
        {"--content-site", false, [](Options& o, std::string_view, std::string&) { o.contentSite = true; return true; }},
    };
    return rows;
}

bool isLoopback(const std::string& address)
{
    in_addr a{};
    if (::inet_pton(AF_INET, address.c_str(), &a) != 1)
        return false;
    return (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace

// Options are applied in command-line order onto the caller's options, which keep their defaults
// for anything not given. "--help" or "-h" returns Help as soon as it is reached. An error in an
// earlier argument wins over it, and options before it have already been applied.
ParseResult parseOptions(int argc, char** argv, Options& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return ParseResult::Help;
        std::string_view value;
        bool inlineValue = false;
        // Only arguments starting with "--" are split, at the first '=': "--port=0" gives the name
        // "--port" and the value "0", and "--user=a=b" gives the value "a=b".
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        const OptionRow* found = nullptr;
        for (const OptionRow& row : optionRows())
            if (arg == row.name)
                found = &row;
        if (found == nullptr) {
            error = "unknown option: " + std::string(arg);
            return ParseResult::Error;
        }
        if (found->takesValue && !inlineValue) {
            if (i + 1 >= argc) {
                error = "missing value for " + std::string(arg);
                return ParseResult::Error;
            }
            // The next argument is taken as the value even when it looks like an option, so
            // "--user --verbose" sets the user name to "--verbose".
            value = argv[++i];
        }
        if (!found->apply(options, value, error))
            return ParseResult::Error;
    }
    // Cross-option checks run after the loop, so the order of options does not matter: an odd
    // --width given before --video h264 still fails here. The reason is that YUV 4:2:0 halves the
    // chroma planes in both directions.
    if (options.video == VideoMode::H264 && (options.width % 2 != 0 || options.height % 2 != 0)) {
        error = "H.264 needs an even width and height";
        return ParseResult::Error;
    }
    // Preencoding needs a finite frame count within the limit, so --frames 0 (unlimited) is
    // refused together with any video mode other than h264.
    if (options.videoPreencode &&
        (options.video != VideoMode::H264 || options.frames < 1 || options.frames > kMaxPreencodedFrames)) {
        error = "--video-preencode needs --video h264 and --frames 1.." + std::to_string(kMaxPreencodedFrames);
        return ParseResult::Error;
    }
    if (options.videoPaced && !options.videoPreencode) {
        error = "--video-paced needs --video-preencode";
        return ParseResult::Error;
    }
    in_addr probe{};
    // inet_pton with AF_INET accepts only dotted-decimal IPv4, so a host name such as "localhost"
    // is refused here.
    if (::inet_pton(AF_INET, options.bindAddress.c_str(), &probe) != 1) {
        error = "--bind takes a dotted IPv4 address";
        return ParseResult::Error;
    }
    if (!isLoopback(options.bindAddress) && !options.allowNonLoopback) {
        error = "refusing to bind " + options.bindAddress +
                " (not a loopback address); add --allow-non-loopback to insist";
        return ParseResult::Error;
    }
    return ParseResult::Ok;
}

std::string usageText()
{
    // The fault and hostile-package lists are spliced in from faultHelp and hostilePackageHelp, so
    // the help follows those tables.
    return "usage: velmora-testserver [options]\n"
           "  --port N               port to listen on (0: ephemeral); prints \"PORT <n>\" on stdout\n"
           "  --bind A.B.C.D         address to bind (default 127.0.0.1; loopback only unless\n"
           "                         --allow-non-loopback)\n"
           "  --auth none|password|user   --user NAME  --password TEXT\n"
           "  --admin-password TEXT  the password that opens every collaboration item and starts a\n"
           "                         conference (default VelmoraAdmin2026)\n"
           "  --video h264|raw|none  --width W --height H --fps N --frames N (0: unlimited)\n"
           "  --video-bitrate KBPS   H.264 target bit rate in kb/s at --fps (default 800)\n"
           "  --video-noise N        0..64: add moving texture and per-frame grain of amplitude N\n"
           "                         to the H.264 picture (default 0: the plain picture)\n"
           "  --video-preencode      H.264: encode the --frames frames once per process, then send\n"
           "                         each channel all of them back to back, unpaced\n"
           "  --video-paced          with --video-preencode: send the frames at --fps\n"
           "  --frame-times FILE     write \"<frame index> <CLOCK_MONOTONIC ns>\" for every video frame\n"
           "                         as it is sent (for latency measurements)\n"
           "  --max-frame-size N     announce N as the max encoded video frame size\n"
           "  --audio pcm|aac|none   --sample-rate N --audio-channels 1|2\n"
           "  --data on|off          --data-interval-ms N (0: only on request)\n"
           "  --max-clients N        refuse further greetings with 0x86 (0: unlimited)\n"
           "  --exit-after-seconds N stop by itself after N seconds (0: never)\n"
           "  --exit-with-parent     stop when the starting process has gone (a crashed test)\n"
           "  --fault NAME[:N][,...] misbehave (repeatable):\n" +
           faultHelp() +
           "  --verbose              log connections and requests on stderr\n"
           "  --script-folder DIR    the session package of command 0/145: DIR holds NAME.velscript\n"
           "                         and NAME.velscriptresources/ (default: the sample session)\n"
           "  --script-debug N       the package's debug byte (default 0)\n"
           "  --script-constants TEXT  the constants text sent with the package (default empty)\n"
           "  --script-package hostile:NAME  answer 0/145 with a hostile package instead:\n" +
           hostilePackageHelp() +
           "  --no-script-answer     never answer 0/145\n"
           "  --content-status S     answer every content request 0/90 with the status S alone\n"
           "  --data-flood N         N data updates per second on the data channel, in a message\n"
           "                         every 10 ms (origin \"velmora\", no payload)\n"
           "  --data-flood-code C    the code of the flood's updates (default 12, one the client\n"
           "                         does not handle)\n"
           "  --chaos SEED           a hostile data channel every --data-interval-ms: well-formed,\n"
           "                         cut and random updates of the program's codes, then the end\n"
           "                         of the session (the data channel or the whole connection)\n"
           "  --content-site         also serve the content site over HTTP on 127.0.0.1 (contents\n"
           "                         lists, thumbnails, server lists naming this server); prints\n"
           "                         \"CONTENT_SITE_PORT <n>\" on stdout before the PORT line\n";
}

}  // namespace ts
