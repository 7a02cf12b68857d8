/*
 * Implements the byte-level wire format and the framed socket I/O of the test server. Packer
 * appends big-endian integers, variable-width length prefixes, length-prefixed text and binaries,
 * a packed date-time and a 32-bit fixed-point float to a growing buffer; Unpacker reads the same
 * forms from a byte range and advances its position only on success. FrameSocket sends and
 * receives frames made of a 4-byte big-endian length followed by that many payload bytes,
 * serialises writers with a mutex, and polls reads in short steps so a stop flag is noticed.
 * Encoding and decoding of the fixed-point float share one table of forms.
 */
#include "wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace ts {

// ---- Packer -------------------------------------------------------------------------------

Packer& Packer::u8(std::uint8_t v)
{
    m_bytes.push_back(v);
    return *this;
}

Packer& Packer::u16(std::uint16_t v)
{
    // Big-endian, high byte first: 0x1234 is written as 0x12, 0x34.
    m_bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    m_bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
}

Packer& Packer::u32(std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        m_bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
}

Packer& Packer::u64(std::uint64_t v)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        m_bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
}

// Shortest of four forms: 1 byte (< 127), 2 bytes (< 16383), 4 bytes (< 0x1FFFFFFF), 8 bytes.
Packer& Packer::lengthPrefix(std::uint64_t n)
{
    // The top bits of the first byte mark the width (1, 01, 001 or 0001) and the value fills the
    // rest; for example, 200 exceeds 126 and is written as u16 0x40C8, that is 0x40, 0xC8.
    if (n <= 126)
        return u8(static_cast<std::uint8_t>(0x80 | n));
    if (n <= 16382)
        return u16(static_cast<std::uint16_t>(0x4000 | n));
    if (n <= 0x1FFFFFFEull)
        return u32(static_cast<std::uint32_t>(0x20000000u | n));
    return u64(0x1000000000000000ull | n);
}

Packer& Packer::text(std::string_view s)
{
    lengthPrefix(s.size());
    return raw(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

Packer& Packer::binary(const std::uint8_t* data, std::size_t n)
{
    lengthPrefix(n);
    return raw(data, n);
}

Packer& Packer::raw(const std::uint8_t* data, std::size_t n)
{
    // The insert is skipped for n == 0, so a null data pointer with zero length is never used.
    if (n > 0)
        m_bytes.insert(m_bytes.end(), data, data + n);
    return *this;
}

Packer& Packer::fixedFloat(double x)
{
    return u32(encodeFixedFloat(x));
}

// ---- fixed-point float ----------------------------------------------------------------------

namespace {

// One row of the fixed-point table: k goes into bits 28-30, the integer part sits above
// fractionBits, the fraction below; scale is 2^fractionBits - 1 and maxInteger is 2^(28 -
// fractionBits) - 1, so smaller integers get more fraction bits.
struct FloatForm {
    int k;
    std::uint64_t maxInteger;   // largest integer part of this form
    int fractionBits;
    double scale;               // encode scale of the fraction
};

constexpr FloatForm kFloatForms[] = {
    {7, 0, 28, 268435455.0},       {6, 15, 24, 16777215.0},     {5, 255, 20, 1048575.0},
    {4, 4095, 16, 65535.0},        {3, 65535, 12, 4095.0},      {2, 1048575, 8, 255.0},
    {1, 16777215, 4, 15.0},
};

double roundHalfAway(double v)
{
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

}  // namespace

Packer& Packer::dateTime(int year, int month, int day, int hour, int minute, int second)
{
    // The day takes bits 0-4, the month bits 5-9 and the year starts at bit 10; only the low 24
    // bits are sent, as three bytes.
    const std::uint32_t date = (static_cast<std::uint32_t>(year) << 10) | (static_cast<std::uint32_t>(month) << 5) |
                               static_cast<std::uint32_t>(day);
    const std::int64_t seconds = std::int64_t{hour} * 3600 + minute * 60 + second;
    // The second of the day is scaled to 0..65535, rounded to the nearest step: 12:00:00 gives
    // (43200 * 65535 + 43200) / 86400 = 32768.
    const auto steps = static_cast<std::uint16_t>((seconds * 65535 + 43200) / 86400);
    return u8(static_cast<std::uint8_t>(date >> 16)).u8(static_cast<std::uint8_t>(date >> 8))
        .u8(static_cast<std::uint8_t>(date)).u16(steps);
}

std::uint32_t encodeFixedFloat(double x)
{
    // The sign is taken first: NaN encodes as 0, and an infinity as just the sign bit, which
    // decodes to a signed zero.
    std::uint32_t sign = (x < 0) ? 0x80000000u : 0u;
    if (std::isnan(x))
        return 0;
    if (std::isinf(x))
        return sign;
    // After trunc the fraction carries the sign of x; both fields are later stored as magnitudes,
    // with the sign kept only in bit 31.
    double integer = std::trunc(x);
    double fraction = x - integer;
    double magnitude = std::fabs(integer);
    // The first row whose maxInteger holds the integer part wins; for example, 2.5 skips k=7
    // (maxInteger 0), takes k=6, and gives 0x60000000 | 2 << 24 plus round(0.5 * 16777215) =
    // 8388608, which is 0x62800000.
    for (const FloatForm& f : kFloatForms) {
        if (magnitude <= static_cast<double>(f.maxInteger)) {
            auto frac = static_cast<std::uint32_t>(std::fabs(roundHalfAway(fraction * f.scale)));
            auto whole = static_cast<std::uint32_t>(magnitude);
            std::uint32_t word = static_cast<std::uint32_t>(f.k) << 28;
            // The k=7 row has no integer field, only a 28-bit fraction.
            if (f.k != 7)
                word |= whole << f.fractionBits;
            // A fraction that rounds up to the scale spills into the integer field by design.
            return sign | (word + frac);
        }
    }
    // Integers too large for every row but still within 28 bits go out as k=0 with no fraction;
    // anything larger is reduced to the sign alone.
    if (magnitude <= 268435455.0)
        return sign | static_cast<std::uint32_t>(magnitude);
    return sign;
}

double decodeFixedFloat(std::uint32_t word)
{
    bool negative = (word & 0x80000000u) != 0;
    int k = static_cast<int>((word >> 28) & 7u);
    std::uint32_t field = word & 0x0FFFFFFFu;
    double value = 0;
    if (k == 0) {
        value = field;
    } else if (k == 7) {
        value = static_cast<float>(field) * static_cast<float>(std::ldexp(1.0, -28));
    } else {
        // The row index 7 - k maps the tag back to the table: 0x62800000 has k=6, row 1, field >>
        // 24 = 2 and 8388608 / 16777215 ≈ 0.5, so it decodes to 2.5.
        const FloatForm& f = kFloatForms[7 - k];
        value = static_cast<double>(field >> f.fractionBits) +
                static_cast<double>(field & ((1u << f.fractionBits) - 1)) / f.scale;
    }
    // The result is narrowed to float precision, so decoded values never carry more than float
    // accuracy.
    value = static_cast<float>(value);
    return negative ? -value : value;
}

// ---- Unpacker -----------------------------------------------------------------------------

bool Unpacker::take(std::size_t n, const std::uint8_t*& out)
{
    // Nothing is consumed on failure, so the fixed-width readers leave the position unchanged when
    // too few bytes remain.
    if (n > remaining())
        return false;
    out = m_data + m_pos;
    m_pos += n;
    return true;
}

bool Unpacker::u8(std::uint8_t& v)
{
    const std::uint8_t* p;
    if (!take(1, p))
        return false;
    v = p[0];
    return true;
}

bool Unpacker::u16(std::uint16_t& v)
{
    const std::uint8_t* p;
    if (!take(2, p))
        return false;
    v = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
    return true;
}

bool Unpacker::u32(std::uint32_t& v)
{
    const std::uint8_t* p;
    if (!take(4, p))
        return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | p[i];
    return true;
}

bool Unpacker::u64(std::uint64_t& v)
{
    const std::uint8_t* p;
    if (!take(8, p))
        return false;
    v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return true;
}

bool Unpacker::lengthPrefix(std::uint64_t& n)
{
    if (remaining() < 1)
        return false;
    std::uint8_t first = m_data[m_pos];
    std::size_t width;
    std::uint8_t mask;
    // The marker bits are tested from high to low; a first byte below 0x10 matches none of them
    // and is rejected without consuming anything.
    if (first & 0x80) {
        width = 1;
        mask = 0x7F;
    } else if (first & 0x40) {
        width = 2;
        mask = 0x3F;
    } else if (first & 0x20) {
        width = 4;
        mask = 0x1F;
    } else if (first & 0x10) {
        width = 8;
        mask = 0x0F;
    } else {
        return false;
    }
    const std::uint8_t* p;
    if (!take(width, p))
        return false;
    // The mask strips the marker: 0x40, 0xC8 gives 0x40 & 0x3F = 0, then (0 << 8) | 0xC8 = 200.
    n = p[0] & mask;
    for (std::size_t i = 1; i < width; ++i)
        n = (n << 8) | p[i];
    return true;
}

bool Unpacker::text(std::string& s)
{
    Bytes b;
    if (!binary(b))
        return false;
    s.assign(b.begin(), b.end());
    return true;
}

bool Unpacker::binary(Bytes& b)
{
    // The start is saved so that any failure, including one after the prefix was read, leaves the
    // reader where it was.
    std::size_t start = m_pos;
    std::uint64_t n;
    const std::uint8_t* p;
    // The length is compared with remaining() before the size_t cast, so a huge 64-bit length
    // cannot be truncated into a small valid one.
    if (!lengthPrefix(n) || n > remaining() || !take(static_cast<std::size_t>(n), p)) {
        m_pos = start;
        return false;
    }
    b.assign(p, p + n);
    return true;
}

bool Unpacker::nestedBlob(Bytes& b)
{
    std::size_t start = m_pos;
    std::uint64_t n;
    const std::uint8_t* p;
    // Unlike binary, the length here is a fixed 8-byte big-endian count rather than a variable
    // prefix.
    if (!u64(n) || n > remaining() || !take(static_cast<std::size_t>(n), p)) {
        m_pos = start;
        return false;
    }
    b.assign(p, p + n);
    return true;
}

bool Unpacker::fixedFloat(double& x)
{
    std::uint32_t word;
    if (!u32(word))
        return false;
    x = decodeFixedFloat(word);
    return true;
}

// ---- FrameSocket --------------------------------------------------------------------------

namespace {
// The poll step bounds how long a blocked read or wait takes to notice the stop flag.
constexpr int kPollStepMs = 100;
}

FrameSocket::FrameSocket(int fd) : m_fd(fd) {}

FrameSocket::~FrameSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Shutting down both directions ends the stream for the peer and for pending reads on this
// descriptor, while the descriptor itself stays open until the destructor closes it.
void FrameSocket::shutdownBoth()
{
    ::shutdown(m_fd, SHUT_RDWR);
}

bool FrameSocket::readExact(std::uint8_t* out, std::size_t n, const std::atomic<bool>& stop, bool& closed)
{
    closed = false;
    std::size_t got = 0;
    while (got < n) {
        // A stop returns false with closed still false, which readFrame reports as Stopped.
        if (stop.load())
            return false;
        pollfd p{m_fd, POLLIN, 0};
        int r = ::poll(&p, 1, kPollStepMs);
        // A poll error other than EINTR counts as a closed connection; EINTR and a time-out just
        // go round again.
        if (r < 0 && errno != EINTR) {
            closed = true;
            return false;
        }
        if (r <= 0)
            continue;
        ssize_t k = ::recv(m_fd, out + got, n - got, 0);
        // Transient recv errors are retried; a return of 0 (orderly close) or any other error
        // means closed, and short reads accumulate until n bytes arrive.
        if (k < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (k <= 0) {
            closed = true;
            return false;
        }
        got += static_cast<std::size_t>(k);
    }
    return true;
}

FrameSocket::ReadResult FrameSocket::readFrame(Bytes& payload, std::size_t maxPayload, const std::atomic<bool>& stop)
{
    std::uint8_t header[4];
    bool closed = false;
    if (!readExact(header, 4, stop, closed))
        return closed ? ReadResult::Closed : ReadResult::Stopped;
    std::uint32_t n = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                      (std::uint32_t(header[2]) << 8) | header[3];
    // The length is checked before resizing, so an oversized header allocates nothing; its payload
    // bytes stay unread in the stream.
    if (n > maxPayload)
        return ReadResult::TooLarge;
    payload.resize(n);
    if (n > 0 && !readExact(payload.data(), n, stop, closed))
        return closed ? ReadResult::Closed : ReadResult::Stopped;
    return ReadResult::Frame;
}

FrameSocket::ReadResult FrameSocket::readRequest(Bytes& payload, std::size_t maxPayload, const std::atomic<bool>& stop)
{
    while (true) {
        ReadResult r = readFrame(payload, maxPayload, stop);
        // Zero-length frames are skipped; every other result, and the first non-empty frame, is
        // returned as is.
        if (r != ReadResult::Frame || !payload.empty())
            return r;
    }
}

bool FrameSocket::sendAll(const std::uint8_t* data, std::size_t n)
{
    std::size_t sent = 0;
    while (sent < n) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE; a return of 0 also counts as failure, so the loop cannot spin.
        ssize_t k = ::send(m_fd, data + sent, n - sent, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        sent += static_cast<std::size_t>(k);
    }
    return true;
}

bool FrameSocket::writeFrame(const std::uint8_t* data, std::size_t n)
{
    if (n > 0xFFFFFFFBull)
        return false;
    // Header and payload are built into one buffer and sent under the write lock, so frames from
    // concurrent writers cannot interleave.
    Packer frame;
    frame.u32(static_cast<std::uint32_t>(n)).raw(data, n);
    std::lock_guard<std::mutex> guard(m_writeLock);
    return sendAll(frame.bytes().data(), frame.bytes().size());
}

bool FrameSocket::writeRaw(const std::uint8_t* data, std::size_t n)
{
    std::lock_guard<std::mutex> guard(m_writeLock);
    return sendAll(data, n);
}

bool FrameSocket::drainIncoming()
{
    std::uint8_t scratch[512];
    while (true) {
        // Non-blocking reads discard whatever has arrived; the result is true once a read would
        // block (the peer is still open) and false on end of stream or a hard error.
        ssize_t k = ::recv(m_fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (k > 0)
            continue;
        if (k == 0)
            return false;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

bool FrameSocket::waitPeerClose(int ms, const std::atomic<bool>& stop)
{
    // The wait runs in poll steps, so ms = 250 gives three polls and up to about 300 ms; it is
    // true only when the peer closed, and false on stop or time-out.
    for (int waited = 0; waited < ms && !stop.load(); waited += kPollStepMs) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, kPollStepMs) > 0 && !drainIncoming())
            return true;
    }
    return false;
}

}  // namespace ts
