// One-call HTTP download into a file, on libcurl.

#include <curl/curl.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "http_download.h"
#include "kyrn_http.h"

namespace {

constexpr const char* k_userAgent = "kyrn HTTP Download";
// utf16_to_utf8 checks the size after each code point, so a converted text of exactly 1023 bytes
// passes and one of 1024 bytes fails.
constexpr size_t k_maxConvertedLength = 1023; // a URL or path fits a 1024-byte buffer
// More redirects than this make libcurl end the transfer with an error.
constexpr long k_maxRedirects = 10;
// Only this status saves a body: on_header opens the file for it, and run_download maps every
// other final status to k_resultStatusNotOk.
constexpr long k_statusOk = 200;

// Both exported functions return these codes unchanged: zero on success, and a distinct negative
// value for each way of failing.
enum HttpResult : int {
    k_resultDownloaded = 0,
    k_resultNoSession = -1,
    k_resultUrlNotOpened = -2,
    k_resultTransferFailed = -3,
    k_resultStatusNotOk = -4,
};

// UTF-16 to UTF-8; nothing for a null string, an unpaired surrogate, or a result longer
// than max_bytes.
std::optional<std::string> utf16_to_utf8(const kyrn_char* text, size_t max_bytes)
{
    if (text == nullptr)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; text[i] != 0; ++i) {
        char32_t code = text[i];
        // A high surrogate takes the next unit as its pair. At the end of the string that unit is
        // the terminating 0, which fails the range check, so nothing past the terminator is read.
        if (code >= 0xD800 && code <= 0xDBFF) {
            const char32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // Example: U+1F600 arrives as D83D DE00 and gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return std::nullopt;
        }
        // The code point takes one to four bytes by range. For example, U+00E9 takes two: 0xC0 |
        // 0x03 = 0xC3 and 0x80 | 0x29 = 0xA9.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        if (out.size() > max_bytes)
            return std::nullopt;
    }
    // An empty input gives an empty string, not nothing; callers reject that case themselves.
    return out;
}

bool curl_ready()
{
    static std::once_flag once;
    static bool ready = false;
    // call_once runs curl_global_init once per process, even under concurrent first calls. A
    // failed init is cached and never retried.
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

// State of one download: the file is opened once the final status is known to be 200.
struct Download {
    CURL* curl = nullptr;
    const std::string* path = nullptr;
    int64_t max_body_bytes = 0;
    int64_t body_bytes = 0;
    FILE* file = nullptr;

    bool open_file()
    {
        // "w" truncates an existing file; the "e" flag asks glibc for close-on-exec.
        file = std::fopen(path->c_str(), "wbe");
        return file != nullptr;
    }

    long status() const
    {
        long code = 0;
        // Returns -1 when the code cannot be read. libcurl reports 0 while no response has
        // arrived.
        return curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK ? code : -1;
    }
};

// Called per header line; the empty line ends a response's headers.
size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* download = static_cast<Download*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    // With redirects, every response has its own header block. Only the blank line that ends a 200
    // block opens the file, and the null check keeps it to one open. Returning 0 makes libcurl
    // abort the transfer.
    if (download->file == nullptr && (line == "\r\n" || line == "\n") && download->status() == k_statusOk)
        return download->open_file() ? length : 0;
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* download = static_cast<Download*>(user);
    const size_t length = size * count;
    // Any return other than length makes libcurl abort, so a body that arrives without an open
    // file ends the transfer. run_download then decides the result from the status.
    if (download->file == nullptr)
        return 0; // a body of a response that is not ours to save
    // Example: with a cap of 1000 and 600 bytes already written, a 500-byte chunk gives 1100 and
    // aborts. The 600 bytes stay in the file.
    if (download->body_bytes + static_cast<int64_t>(length) > download->max_body_bytes)
        return 0;
    download->body_bytes += static_cast<int64_t>(length);
    return std::fwrite(data, 1, length, download->file);
}

void configure(CURL* curl, const std::string& url, const kyrn_http_limits& limits, curl_slist* headers,
               Download* download)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, k_userAgent);
    // libcurl does not copy this list, so run_download frees it only after curl_easy_perform
    // returns.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, k_maxRedirects);
    // Keeps libcurl from using signals for its time-outs, which matters when other threads are
    // running.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Keeps a proxy's CONNECT reply, which can itself be a 200, away from on_header.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.total_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes_per_second);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.low_speed_seconds);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
    // Both callbacks share the one Download, so the file that on_header opens is the one that
    // on_body writes.
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, download);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, download);
}

int run_download(CURL* curl, const std::string& url, const std::string& path, const kyrn_http_limits& limits)
{
    // A fresh copy from the origin server, never one from a cache on the way.
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    // The second append runs only when the first succeeded. If either fails, headers still holds
    // whatever was built and is freed before returning.
    curl_slist* more = headers != nullptr ? curl_slist_append(headers, "Pragma: no-cache") : nullptr;
    if (more == nullptr) {
        curl_slist_free_all(headers);
        return k_resultNoSession;
    }
    headers = more;

    Download download;
    download.curl = curl;
    download.path = &path;
    download.max_body_bytes = limits.max_body_bytes;
    configure(curl, url, limits, headers, &download);

    const CURLcode transfer = curl_easy_perform(curl);
    const long status = download.status();
    // The status is checked before the transfer code, so a 404 reports k_resultStatusNotOk even
    // though on_body aborted the transfer.
    int result = k_resultDownloaded;
    if (status < 0)
        result = k_resultTransferFailed; // the status cannot be read
    else if (status == 0)
        result = k_resultUrlNotOpened; // no answer: refused protocol, no connection, time-out
    else if (status != k_statusOk)
        result = k_resultStatusNotOk;
    else if (transfer != CURLE_OK)
        result = k_resultTransferFailed; // the partial file stays
    else if (download.file == nullptr && !download.open_file())
        result = k_resultTransferFailed;

    // fclose flushes buffered bytes, so its failure turns only a success into
    // k_resultTransferFailed; other results keep their code.
    if (download.file != nullptr && std::fclose(download.file) != 0 && result == k_resultDownloaded)
        result = k_resultTransferFailed;
    curl_slist_free_all(headers);
    return result;
}

} // namespace

// Checks run in order: libcurl init, URL, path, then a handle. For example, a null URL gives
// k_resultUrlNotOpened before the path is looked at. A null limits pointer means the defaults.
KYRN_INTERNAL int kyrn_http_get_limited(const kyrn_char* url, const kyrn_char* path, const kyrn_http_limits* limits)
{
    if (!curl_ready())
        return k_resultNoSession;
    const std::optional<std::string> url_text = utf16_to_utf8(url, k_maxConvertedLength);
    if (!url_text || url_text->empty())
        return k_resultUrlNotOpened;
    const std::optional<std::string> path_text = utf16_to_utf8(path, k_maxConvertedLength);
    if (!path_text || path_text->empty())
        return k_resultTransferFailed; // the file could never be created
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return k_resultNoSession;
    const int result = run_download(curl, *url_text, *path_text, limits != nullptr ? *limits : k_defaultHttpLimits);
    curl_easy_cleanup(curl);
    return result;
}

KYRN_API int kyrn_http_get(const kyrn_char* url, const kyrn_char* path)
{
    return kyrn_http_get_limited(url, path, &k_defaultHttpLimits);
}
