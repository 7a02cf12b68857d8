#pragma once
// The server's own view of the wire: big-endian values, the variable length prefix,
// strings, the fixed-point float, and length-framed reads and writes on a socket.
// Deliberately written apart from the client libraries.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ts {

using Bytes = std::vector<std::uint8_t>;

// Appends encoded values to a byte vector.
class Packer {
public:
    Packer& u8(std::uint8_t v);
    Packer& u16(std::uint16_t v);
    Packer& u32(std::uint32_t v);
    Packer& u64(std::uint64_t v);
    Packer& lengthPrefix(std::uint64_t n);
    Packer& text(std::string_view s);            // length prefix + bytes (string and ansistring)
    Packer& binary(const std::uint8_t* data, std::size_t n);
    Packer& binary(const Bytes& b) { return binary(b.data(), b.size()); }
    Packer& raw(const std::uint8_t* data, std::size_t n);
    Packer& raw(const Bytes& b) { return raw(b.data(), b.size()); }
    Packer& fixedFloat(double x);                // the 4-byte fixed-point float
    // Date and time of day in 5 bytes: uint24 year << 10 | month << 5 | day, then the
    // second of the day scaled to 0..65535 (rounded) as uint16.
    Packer& dateTime(int year, int month, int day, int hour, int minute, int second);

    const Bytes& bytes() const { return m_bytes; }
    Bytes take() { return std::move(m_bytes); }

private:
    Bytes m_bytes;
};

// Reads encoded values from a byte range; every read checks the bytes left first and
// fails (returns false, position unchanged) rather than read past the end. Stricter than
// a lenient reader: a first byte that is no length prefix is a failure, not an empty value.
class Unpacker {
public:
    Unpacker(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    explicit Unpacker(const Bytes& b) : Unpacker(b.data(), b.size()) {}

    bool u8(std::uint8_t& v);
    bool u16(std::uint16_t& v);
    bool u32(std::uint32_t& v);
    bool u64(std::uint64_t& v);
    bool lengthPrefix(std::uint64_t& n);
    bool text(std::string& s);
    bool binary(Bytes& b);
    bool nestedBlob(Bytes& b);                   // uint64 length + bytes
    bool fixedFloat(double& x);

    std::size_t remaining() const { return m_size - m_pos; }
    std::size_t position() const { return m_pos; }
    Bytes rest() const { return Bytes(m_data + m_pos, m_data + m_size); }

private:
    bool take(std::size_t n, const std::uint8_t*& out);

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

std::uint32_t encodeFixedFloat(double x);
double decodeFixedFloat(std::uint32_t word);

// One accepted TCP connection carrying frames: a 32-bit big-endian length and the payload.
// Reads wait in short poll steps so that a stop request or the end of a session is noticed;
// writes are serialised by a lock so that frames of two writers never interleave.
class FrameSocket {
public:
    enum class ReadResult { Frame, Closed, TooLarge, Stopped };

    explicit FrameSocket(int fd);
    ~FrameSocket();
    FrameSocket(const FrameSocket&) = delete;
    FrameSocket& operator=(const FrameSocket&) = delete;

    // Reads one frame (empty frames included) of at most maxPayload bytes.
    ReadResult readFrame(Bytes& payload, std::size_t maxPayload, const std::atomic<bool>& stop);
    // Reads the next non-empty frame, skipping keep-alives.
    ReadResult readRequest(Bytes& payload, std::size_t maxPayload, const std::atomic<bool>& stop);

    bool writeFrame(const std::uint8_t* data, std::size_t n);
    bool writeFrame(const Bytes& b) { return writeFrame(b.data(), b.size()); }
    bool writeKeepAlive() { return writeFrame(nullptr, 0); }
    bool writeRaw(const std::uint8_t* data, std::size_t n);   // fault scenarios only

    // Discards whatever the peer sent meanwhile (channel keep-alives); false when the
    // peer has closed the connection.
    bool drainIncoming();
    // Waits up to ms for the peer to close; true when it did.
    bool waitPeerClose(int ms, const std::atomic<bool>& stop);

    void shutdownBoth();   // wakes readers and writers of this connection from any thread
    int fd() const { return m_fd; }

private:
    bool readExact(std::uint8_t* out, std::size_t n, const std::atomic<bool>& stop, bool& closed);
    bool sendAll(const std::uint8_t* data, std::size_t n);

    int m_fd;
    std::mutex m_writeLock;
};

}  // namespace ts
