/*
 * Serves the client's start-screen content over HTTP on the loopback interface, with every answer
 * generated in memory. Thumbnails are drawn pixel by pixel, deflated with zlib and wrapped in PNG
 * chunks; they are built once on first use and cached in function-local statics. Contents lists
 * are XML built from fixed tables or generated entries. answerSiteRequest dispatches on cmd and id
 * and falls back to a 404 SiteAnswer. ContentSite wraps an httplib server whose loop runs on its
 * own thread; start waits until the loop runs and stop repeats its request until that thread has
 * left, so the two can be called in either state.
 */
#include "content_site.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace ts {

namespace {

// ---- thumbnails: small PNG pictures drawn here ----------------------------------------------

constexpr int kThumbWidth = 192;
constexpr int kThumbHeight = 144;

struct Rgb {
    std::uint8_t r, g, b;
};

// t is clamped to [0, 1] and each channel is rounded, so mixing 0 and 255 at t 0.5 gives
// lround(127.5) = 128.
Rgb mix_colours(Rgb a, Rgb b, double t)
{
    auto channel = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::lround(x + (y - x) * std::clamp(t, 0.0, 1.0)));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

void appendBigEndian(std::string& out, std::uint32_t value)
{
    // Most significant byte first, as PNG stores integers: 192 becomes 0, 0, 0, 192.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void appendChunk(std::string& out, const char* type, const std::string& data)
{
    // The length counts only the data, while the CRC covers the four type bytes plus the data;
    // type must point to at least four characters.
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    appendBigEndian(out, static_cast<std::uint32_t>(
                             crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// One row as PNG stores it: the filter byte, then the pixels.
void appendRow(std::string& raw, char filter, const Rgb* row, int width)
{
    raw.push_back(filter);
    for (int x = 0; x < width; ++x) {
        raw.push_back(static_cast<char>(row[x].r));
        raw.push_back(static_cast<char>(row[x].g));
        raw.push_back(static_cast<char>(row[x].b));
    }
}

std::string pngOfRaw(int width, int height, const std::string& raw);

// An 8-bit RGB PNG of the pixels (rows from the top).
std::string encodePng(int width, int height, const std::vector<Rgb>& pixels)
{
    std::string raw;
    // Each row takes one filter byte plus three bytes per pixel: a 192-wide row is 577 bytes, and
    // 144 rows make 83,088.
    raw.reserve(static_cast<std::size_t>(height) * (1 + width * 3));
    for (int y = 0; y < height; ++y)
        appendRow(raw, 0, &pixels[static_cast<std::size_t>(y) * width], width);  // no filter
    return pngOfRaw(width, height, raw);
}

// A PNG whose rows all repeat `row`: every row after the first is "the same as above" (the Up
// filter, all zeros), which deflate packs to almost nothing.
std::string encodeRepeatedRowPng(int height, const std::vector<Rgb>& row)
{
    const int width = static_cast<int>(row.size());
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (1 + width * 3));
    appendRow(raw, 0, row.data(), width);
    for (int y = 1; y < height; ++y) {
        raw.push_back(2);  // up
        // With the Up filter, a zero in every byte means each pixel equals the one above it.
        raw.append(static_cast<std::size_t>(width) * 3, '\0');
    }
    return pngOfRaw(width, height, raw);
}

// The PNG of the filtered rows `raw`.
std::string pngOfRaw(int width, int height, const std::string& raw)
{
    // compressBound gives a size that always fits the output; level 9 asks zlib for its strongest
    // compression.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    // If compression fails the picture is an empty string, which answerSiteRequest answers with
    // 404.
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 9) != Z_OK)
        return {};
    packed.resize(packedSize);

    std::string header;
    appendBigEndian(header, static_cast<std::uint32_t>(width));
    appendBigEndian(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace

    std::string png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    return png;
}

// One thumbnail: a sky from `skyTop` to `skyBottom`, a ground of `ground` below the horizon,
// and a figure of its own that tells the pictures apart.
struct ThumbnailDesign {
    const char* imageId;
    Rgb skyTop, skyBottom, ground, figure;
    int figureKind;  // 0 sun over water, 1 towers, 2 mountains
};

// The image ids here are the keys of the thumbnail map and the Image values of the demo list.
const std::array<ThumbnailDesign, 3> kThumbnails = {{
    {"harbour", {28, 46, 96}, {238, 150, 92}, {30, 62, 104}, {255, 214, 120}, 0},
    {"city", {96, 150, 210}, {196, 222, 244}, {70, 74, 82}, {52, 58, 72}, 1},
    {"alpine", {70, 130, 200}, {214, 232, 248}, {74, 120, 64}, {240, 244, 250}, 2},
}};

bool insideFigure(int kind, int x, int y)
{
    // The integer division puts the horizon at row 86 (144 * 3 / 5 = 86.4).
    const int horizon = kThumbHeight * 3 / 5;
    switch (kind) {
    case 0: {  // a low sun sitting on the horizon
        const int dx = x - kThumbWidth / 2, dy = y - horizon;
        // Only the upper half of a radius-26 disc centred at x 96 on the horizon is drawn.
        return dy <= 0 && dx * dx + dy * dy <= 26 * 26;
    }
    case 1: {  // towers of different heights
        static const int heights[] = {40, 70, 55, 90, 35, 62};
        // The 192-pixel width makes six 32-pixel slots, each with a tower 22 pixels wide (offsets
        // 4 to 25).
        const int slot = x / 32;
        const int inSlot = x % 32;
        return inSlot >= 4 && inSlot < 26 && y >= horizon - heights[slot % 6] && y < horizon;
    }
    default: {  // two snowy peaks
        // Each peak is a 45-degree wedge: peak A tops out at x 64, row 16, and peak B at x 140,
        // row 36.
        const int peakA = std::abs(x - 64) + (horizon - 70);
        const int peakB = std::abs(x - 140) + (horizon - 50);
        return y < horizon && (y >= peakA || y >= peakB);
    }
    }
}

std::string drawThumbnail(const ThumbnailDesign& design)
{
    const int horizon = kThumbHeight * 3 / 5;
    std::vector<Rgb> pixels(static_cast<std::size_t>(kThumbWidth) * kThumbHeight);
    for (int y = 0; y < kThumbHeight; ++y) {
        for (int x = 0; x < kThumbWidth; ++x) {
            // The sky blends top to bottom over rows 0 to 85; the ground darkens toward black,
            // reaching 40% only at the last row.
            Rgb p = y < horizon ? mix_colours(design.skyTop, design.skyBottom, double(y) / horizon)
                                : mix_colours(design.ground, {0, 0, 0}, 0.4 * (y - horizon) / (kThumbHeight - horizon));
            if (insideFigure(design.figureKind, x, y))
                p = design.figure;
            pixels[static_cast<std::size_t>(y) * kThumbWidth + x] = p;
        }
    }
    return encodePng(kThumbWidth, kThumbHeight, pixels);
}

// The pictures by image id, drawn once.
const std::map<std::string, std::string>& thumbnails()
{
    // The lambda runs once, on the first call, and C++ guarantees that initialisation is
    // thread-safe for concurrent requests.
    static const std::map<std::string, std::string> pictures = [] {
        std::map<std::string, std::string> all;
        for (const ThumbnailDesign& design : kThumbnails)
            all.emplace(design.imageId, drawThumbnail(design));
        return all;
    }();
    return pictures;
}

// A 4000 x 4000 picture that compresses to a few tens of kilobytes (every row alike): what a
// thumbnail that is small on the wire can unfold to. Drawn once, when first asked for.
constexpr int kHugeSide = 4000;
constexpr const char* kHugeImagePrefix = "huge";

const std::string& hugeThumbnail()
{
    static const std::string png = [] {
        std::vector<Rgb> row(kHugeSide);
        for (int x = 0; x < kHugeSide; ++x)
            row[static_cast<std::size_t>(x)] = mix_colours({40, 90, 160}, {230, 160, 90}, double(x / 500) / 8);
        // With every row equal, all rows after the first are Up-filtered zeros, so the 48 MB of
        // pixels compress to very little.
        return encodeRepeatedRowPng(kHugeSide, row);
    }();
    return png;
}

// ---- lists ------------------------------------------------------------------------------------

struct ContentEntry {
    const char* id;
    const char* title;
    const char* image;
    const char* description;
    const char* copyright;
    const char* date;
};

const ContentEntry kDemoContents[] = {
    {"harbour", "Harbour at dusk", "harbour",
     "The harbour of the sample session at the end of the day: boats, cranes and the evening light.",
     "Velmora sample content", "2026-12-01"},
    {"city", "City traffic", "city", "Streets of the city centre with the traffic simulation switched on.",
     "Velmora sample content", "2026-11-20"},
    {"alpine", "Alpine pass", "alpine", "A mountain road over the pass, with snow on the peaks.",
     "Velmora sample content", "2026-10-05"},
};

// Entries that try to leave the client's cache folder through their Image or id field.
const ContentEntry kHostileContents[] = {
    {"up", "Parent folders", "../../../outside", "An Image field that climbs out of the cache folder.", "", ""},
    {"abs", "Absolute path", "/tmp/velmora-hostile", "An Image field that is an absolute path.", "", ""},
    {"a&b=c", "Query characters", "x?cmd=getservers&id=1#frag", "An id and an Image field with query characters.",
     "", ""},
};

// Attribute values are written inside double quotes, so the quote character is escaped along with
// & < and >.
std::string xmlEscaped(const char* text)
{
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
        switch (*c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(*c);
        }
    }
    return out;
}

template <std::size_t N>
std::string playlist(const char* title, const ContentEntry (&entries)[N])
{
    // Title and every field pass through xmlEscaped, which is what lets the hostile entries carry
    // & and ? in well-formed XML.
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KyrnContents id=\"\" title=\"" +
                      xmlEscaped(title) + "\" author=\"velmora-testserver\">\n";
    for (const ContentEntry& e : entries) {
        xml += "\t<KyrnContent id=\"" + xmlEscaped(e.id) + "\">\n";
        const std::pair<const char*, const char*> fields[] = {{"Title", e.title},
                                                              {"Image", e.image},
                                                              {"Description", e.description},
                                                              {"Copyright", e.copyright},
                                                              {"Date", e.date}};
        for (const auto& [name, value] : fields)
            xml += std::string("\t\t<") + name + ">" + xmlEscaped(value) + "</" + name + ">\n";
        xml += "\t</KyrnContent>\n";
    }
    return xml + "</KyrnContents>\n";
}

// `count` generated entries "<prefix><n>", their images `image(n)`.
template <typename ImageOf>
std::string generatedPlaylist(const char* title, const char* prefix, int count, ImageOf image)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KyrnContents id=\"\" title=\"" +
                      xmlEscaped(title) + "\" author=\"velmora-testserver\">\n";
    for (int n = 0; n < count; ++n) {
        // The generated ids and image names consist of the prefix and decimal digits and are
        // inserted without escaping.
        std::string id = prefix;
        id += std::to_string(n);
        // One line each, so that 25,000 of them stay under the client's 4 MiB.
        xml += "<KyrnContent id=\"" + id + "\"><Title>Entry " + std::to_string(n) + "</Title><Image>" + image(n) +
               "</Image><Description>Entry " + std::to_string(n) +
               " of a long list.</Description><Date>2026-12-14</Date></KyrnContent>\n";
    }
    return xml + "</KyrnContents>\n";
}

std::string emptyPlaylist(const char* title)
{
    // The root element closes itself, so the list has no entries at all.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KyrnContents id=\"\" title=\"" + xmlEscaped(title) +
           "\" author=\"velmora-testserver\"/>\n";
}

bool isDemoContent(const std::string& id)
{
    // Only the three demo ids qualify, so getservers answers 404 for every other id.
    return std::any_of(std::begin(kDemoContents), std::end(kDemoContents),
                       [&](const ContentEntry& e) { return id == e.id; });
}

std::string serverList(int serverPort)
{
    // The single server entry points the client at the loopback address and this test server's
    // command port.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Kyrnervers>\n\t<KyrnServer id=\"1\" globalip=\"127.0.0.1\" "
           "globalport=\"" +
           std::to_string(serverPort) +
           "\" status=\"0\" clientcount=\"0\" clientmax=\"8\" framecount=\"0\"/>\n</Kyrnervers>\n";
}

SiteAnswer ok(const char* type, std::string body)
{
    return {200, type, std::move(body)};
}

SiteAnswer contentsList(const std::string& id)
{
    constexpr const char* kXml = "application/xml";
    if (id == "demo" || id == "default")
        return ok(kXml, playlist("Velmora demo contents", kDemoContents));
    if (id == "empty")
        return ok(kXml, emptyPlaylist("No contents"));
    if (id == "hostile")
        return ok(kXml, playlist("Hostile contents", kHostileContents));
    if (id == "invalid")
        return ok(kXml, "this is no contents list\n");
    // Image n is n mod 3 in kThumbnails: l0 shows harbour, l1 city, l2 alpine, l3 harbour again.
    if (id == "long")  // 25,000 entries (under 4 MiB) showing the three demo pictures in turn
        return ok(kXml, generatedPlaylist("Long contents list", "l", 25000, [](int n) {
                      return std::string(kThumbnails[static_cast<std::size_t>(n) % kThumbnails.size()].imageId);
                  }));
    if (id == "huge-pictures")  // 500 entries, each with its own 4000 x 4000 picture
        return ok(kXml, generatedPlaylist("Huge pictures", "h", 500,
                                          [](int n) { return kHugeImagePrefix + std::to_string(n); }));
    // Any other id keeps SiteAnswer's default status 404.
    return {};
}

}  // namespace

SiteAnswer answerSiteRequest(const std::string& cmd, const std::string& id, int serverPort)
{
    if (cmd == "getcontents")
        return contentsList(id);
    if (cmd == "getcontentimage") {
        // rfind with position 0 tests only for the prefix at the start, so huge, huge7 and hugeX
        // all get the 4000 x 4000 picture.
        if (id.rfind(kHugeImagePrefix, 0) == 0)
            return ok("image/png", hugeThumbnail());
        const auto& pictures = thumbnails();
        const auto found = pictures.find(id);
        // An empty cached entry means PNG encoding failed, answered as 404 rather than an empty
        // image.
        if (found == pictures.end() || found->second.empty())
            return {};
        return ok("image/png", found->second);
    }
    if (cmd == "getservers" && isDemoContent(id))
        return ok("application/xml", serverList(serverPort));
    return {};
}

// ---- the HTTP service ---------------------------------------------------------------------------

struct ContentSite::Impl {
    int serverPort;
    httplib::Server http;
    std::thread thread;
    // Set by the server thread once listen_after_bind returns; stop polls it to know the loop is
    // gone.
    std::atomic<bool> finished{false};
};

namespace {
constexpr std::size_t kPoolThreads = 4;
constexpr time_t kTimeoutSeconds = 5;
}  // namespace

ContentSite::ContentSite(int serverPort) : m_impl(std::make_unique<Impl>())
{
    m_impl->serverPort = serverPort;
    httplib::Server& http = m_impl->http;
    // Requests are served by a pool of four worker threads instead of httplib's default queue.
    http.new_task_queue = [] { return new httplib::ThreadPool(kPoolThreads); };
    http.set_payload_max_length(0);
    http.set_read_timeout(kTimeoutSeconds, 0);
    http.set_write_timeout(kTimeoutSeconds, 0);
    http.set_keep_alive_timeout(kTimeoutSeconds);
    // Capturing the port by value keeps the handler from reading Impl while requests are being
    // served.
    const int port = serverPort;
    http.Get("/contents/api.php", [port](const httplib::Request& request, httplib::Response& response) {
        const SiteAnswer answer =
            answerSiteRequest(request.get_param_value("cmd"), request.get_param_value("id"), port);
        response.status = answer.status;
        // Every answer other than 200 gets the same plain-text body.
        if (answer.status == 200)
            response.set_content(answer.body, answer.contentType.c_str());
        else
            response.set_content("not found\n", "text/plain");
    });
}

ContentSite::~ContentSite()
{
    // Joins the server thread before Impl and its httplib server are destroyed.
    stop();
}

int ContentSite::start(std::string& error)
{
    // Port 0 or a negative value is treated as a failed bind.
    const int port = m_impl->http.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        error = "the content site cannot listen on 127.0.0.1";
        return -1;
    }
    // The thread uses this, so the ContentSite must stay alive until stop has joined it, which the
    // destructor ensures.
    m_impl->thread = std::thread([this] {
        m_impl->http.listen_after_bind();
        m_impl->finished.store(true);
    });
    // A stop before the loop runs would be lost: wait until it does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    // Polls every millisecond for at most five seconds.
    while (!m_impl->http.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!m_impl->http.is_running()) {
        error = "the content site did not start";
        // Even on failure the thread is stopped and joined, so no running thread is left behind.
        stop();
        return -1;
    }
    return port;
}

void ContentSite::stop()
{
    // Never started or already joined: nothing to do, so repeated calls and the destructor's call
    // are harmless.
    if (!m_impl->thread.joinable())
        return;
    // Until the loop runs, a stop does nothing: repeat it until the thread has left the loop.
    while (!m_impl->finished.load()) {
        m_impl->http.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // finished is true here, so listen_after_bind has returned and the join does not block.
    m_impl->thread.join();
}

}  // namespace ts
