// Frames on a client connection against raw peers: what goes on the wire, what is read back,
// and how every kind of broken frame ends the connection without a large allocation.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "kyrn_blob.h"
#include "kyrn_string.h"
#include "tcp_test_support.h"
#include "CasePrinting.h"

namespace tcptest {
namespace {

// Builds a blob holding the given bytes. An empty vector skips the write, so a zero-length payload
// gives an empty blob and never passes the data pointer of an empty vector.
kyrn_blob* blob_of(const std::vector<uint8_t>& bytes) {
  kyrn_blob* blob = nullptr;
  EXPECT_EQ(kyrn_blob_create(&blob), 0);
  if (!bytes.empty()) {
    EXPECT_EQ(kyrn_blob_write_direct(blob, bytes.data(), bytes.size()), 0);
  }
  return blob;
}

// Byte i is the low eight bits of i * 31 + 7, so bytes 0, 1 and 9 are 7, 38 and 30. Because 31 is
// odd the bytes only repeat every 256, so a payload that is shifted, cut short or mixed with
// another frame differs from the expected one.
std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
  return bytes;
}

// Copies the blob's whole content, whatever its position. A size of 0 returns an empty vector
// without touching the data pointer, which may then be null.
std::vector<uint8_t> content_of(kyrn_blob* blob) {
  uint8_t* data = nullptr;
  kyrn_blob_get_pointer(blob, &data);
  const auto size = static_cast<size_t>(kyrn_blob_get_size(blob));
  return size == 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + size);
}

using FrameTest = TcpLayerTest;

// The three sizes cover an empty frame, one byte and a length above 16 bits. For 70000 (0x11170)
// the header must read 00 01 11 70. For 0 it is four zero bytes with nothing after them.
TEST_F(FrameTest, WrittenBlobsArriveAsOneFrameEachWithBigEndianLength) {
  RawListener listener;
  Connected connected = connect_to(listener);
  kyrn_socket* socket = socket_of(connected.client);

  for (const size_t size : {size_t{0}, size_t{1}, size_t{70000}}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> payload = pattern(size);
    kyrn_blob* blob = blob_of(payload);
    kyrn_blob_seek(blob, 0, KYRN_BLOB_SEEK_END);  // the whole content goes, whatever the position
    ASSERT_EQ(kyrn_socket_write_blob(socket, blob), 0);
    EXPECT_EQ(kyrn_blob_get_position(blob), size);  // the blob is left as it was
    kyrn_blob_destroy(blob);

    // Reads exactly the header plus the payload. If the client sent more or fewer bytes, the next
    // size's header comparison fails.
    std::vector<uint8_t> wire(4 + size);
    ASSERT_TRUE(recv_exact(connected.peer.get(), wire.data(), wire.size()));
    EXPECT_EQ(std::vector<uint8_t>(wire.begin(), wire.begin() + 4),
              frame_header(static_cast<uint32_t>(size)));
    EXPECT_EQ(std::vector<uint8_t>(wire.begin() + 4, wire.end()), payload);
  }
  release(connected);
}

TEST_F(FrameTest, ReadersReturnFramesAndKeepAlivesFromThePeer) {
  RawListener listener;
  Connected connected = connect_to(listener);
  kyrn_socket* socket = socket_of(connected.client);
  // Holds an empty keep-alive, a 1 MiB frame and a smaller frame after it. The frames are sent
  // twice because each reader below consumes one full round in order.
  const std::vector<std::vector<uint8_t>> frames = {pattern(1), {}, pattern(1 << 20),
                                                    pattern(65536)};
  for (const auto& frame : frames) ASSERT_TRUE(send_frame(connected.peer.get(), frame));
  for (const auto& frame : frames) ASSERT_TRUE(send_frame(connected.peer.get(), frame));

  for (const auto& frame : frames) {  // into new blobs
    kyrn_blob* blob = nullptr;
    ASSERT_EQ(kyrn_socket_read_blob(socket, &blob), 0);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(kyrn_blob_get_position(blob), 0u);
    EXPECT_EQ(content_of(blob), frame);
    kyrn_blob_destroy(blob);
  }
  uint8_t* buffer = nullptr;  // into one reused buffer; a keep-alive reads as size 0
  uint64_t capacity = 0;
  for (const auto& frame : frames) {
    // Starts at 99 so that a keep-alive proves the reader writes 0 rather than leaving the size
    // untouched.
    uint64_t size = 99;
    ASSERT_EQ(kyrn_socket_read_frame(socket, &buffer, &capacity, &size), 0);
    ASSERT_EQ(size, frame.size());
    if (size > 0) {
      EXPECT_EQ(std::memcmp(buffer, frame.data(), frame.size()), 0);
    }
  }
  // The largest frame is 1048576 bytes. The 65536-byte frame after it must not shrink the buffer.
  EXPECT_EQ(capacity, uint64_t{1} << 20);  // grown to the largest frame, never shrunk
  kyrn_free(buffer);
  release(connected);
}

TEST_F(FrameTest, FrameAtTheCapIsReadAndTheCapSurvivesReconnect) {
  RawListener listener;
  Connected connected = connect_to(listener);
  kyrn_socket* socket = socket_of(connected.client);
  EXPECT_EQ(kyrn_socket_get_max_frame_size(socket), KYRN_SOCKET_DEFAULT_MAX_FRAME_SIZE);
  // Sets a cap of 1000, and a frame of exactly 1000 bytes is still read, so a frame equal to the
  // cap is allowed.
  ASSERT_EQ(kyrn_socket_set_max_frame_size(socket, 1000), 0);
  ASSERT_TRUE(send_frame(connected.peer.get(), pattern(1000)));
  kyrn_blob* blob = nullptr;
  ASSERT_EQ(kyrn_socket_read_blob(socket, &blob), 0);
  EXPECT_EQ(kyrn_blob_get_size(blob), 1000);
  kyrn_blob_destroy(blob);

  ASSERT_EQ(kyrn_tcpclient_disconnect(connected.client), 0);
  ASSERT_EQ(kyrn_tcpclient_connect(connected.client, kLoopback, listener.port(), kClientTimeoutMs,
                                   kClientTimeoutMs),
            0);
  // The cap is read back through the client after reconnecting, and it keeps the value set before
  // the disconnect.
  EXPECT_EQ(kyrn_socket_get_max_frame_size(socket_of(connected.client)), 1000u);
  // A value above the absolute maximum is accepted with 0 and clamped, not refused.
  EXPECT_EQ(kyrn_socket_set_max_frame_size(socket, 0xFFFFFFFFu), 0);
  EXPECT_EQ(kyrn_socket_get_max_frame_size(socket), KYRN_SOCKET_ABSOLUTE_MAX_FRAME_SIZE);
  release(connected);
}

TEST_F(FrameTest, TimeOutBeforeAFrameStartsLeavesTheConnectionUsable) {
  RawListener listener;
  // With a 300 ms time-out and a peer that never sends, both reads below expire before any byte of
  // a frame arrives.
  Connected connected = connect_to(listener, kShortTimeoutMs);
  kyrn_socket* socket = socket_of(connected.client);
  kyrn_blob* blob = nullptr;
  EXPECT_EQ(kyrn_socket_read_blob(socket, &blob), KYRN_SOCKET_TIMED_OUT);
  EXPECT_EQ(blob, nullptr);
  uint8_t byte = 0;
  EXPECT_EQ(kyrn_socket_read_data(socket, &byte, 1), KYRN_SOCKET_TIMED_OUT);
  // Unlike a time-out inside a frame, this leaves the socket usable, and the frame sent next is
  // read normally.
  EXPECT_EQ(kyrn_socket_check(socket), 0);

  ASSERT_TRUE(send_frame(connected.peer.get(), pattern(5)));
  ASSERT_EQ(kyrn_socket_read_blob(socket, &blob), 0);
  EXPECT_EQ(content_of(blob), pattern(5));
  kyrn_blob_destroy(blob);
  release(connected);
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

// What a misbehaving peer sends before it stalls or closes.
struct BrokenPeerCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool close_after;     // close the connection after the bytes; otherwise stall
  uint32_t cap;         // frame cap of the reading socket (0: the default)
  // The code the chosen reader must return.
  int expected_result;
};

// Takes the first vector by value so the bytes can be appended to it and returned.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// 200 MiB passes the length check, so the read can only fail on the missing bytes. The frame
// reader's capacity check then shows that these bytes were never allocated ahead of time.
const uint32_t kLargeAnnounced = 200u * 1024u * 1024u;  // under the default cap

// The first three cases fail on the length alone. The rest end inside the header, after it or
// inside the payload, either by closing or by stalling until the 300 ms time-out. A stall inside
// the header is a receive failure, whereas a time-out before any byte is only a time-out.
const BrokenPeerCase kBrokenPeerCases[] = {
    {"LengthAllOnes", frame_header(0xFFFFFFFFu), false, 0, KYRN_SOCKET_FRAME_TOO_LARGE},
    {"LengthOverDefaultCap", frame_header(KYRN_SOCKET_DEFAULT_MAX_FRAME_SIZE + 1), false, 0,
     KYRN_SOCKET_FRAME_TOO_LARGE},
    {"LengthOverChannelCap", frame_header(KYRN_SOCKET_CHANNEL_MAX_FRAME_SIZE + 1), false,
     KYRN_SOCKET_CHANNEL_MAX_FRAME_SIZE, KYRN_SOCKET_FRAME_TOO_LARGE},
    {"ClosesInsideHeader", {0x00, 0x00}, true, 0, KYRN_SOCKET_RECEIVE_FAILED},
    {"StallsInsideHeader", {0x00, 0x00}, false, 0, KYRN_SOCKET_RECEIVE_FAILED},
    {"ClosesAfterHeader", frame_header(kLargeAnnounced), true, 0, KYRN_SOCKET_RECEIVE_FAILED},
    {"StallsAfterHeader", frame_header(kLargeAnnounced), false, 0, KYRN_SOCKET_RECEIVE_FAILED},
    {"ClosesInsidePayload", concat(frame_header(kLargeAnnounced), std::vector<uint8_t>(3000, 1)),
     true, 0, KYRN_SOCKET_RECEIVE_FAILED},
    {"StallsInsidePayload", concat(frame_header(kLargeAnnounced), std::vector<uint8_t>(3000, 1)),
     false, 0, KYRN_SOCKET_RECEIVE_FAILED},
};

enum class Reader { Blob, Frame };

// Combines every case with both readers, giving 18 tests.
class BrokenPeerTest : public TcpLayerTest,
                       public ::testing::WithParamInterface<std::tuple<BrokenPeerCase, Reader>> {};

TEST_P(BrokenPeerTest, EndsTheConnectionWithTheCodeAndNoLargeBuffer) {
  const auto& [peer_case, reader] = GetParam();
  RawListener listener;
  Connected connected = connect_to(listener, kShortTimeoutMs);
  kyrn_socket* socket = socket_of(connected.client);
  // A cap of 0 leaves the default in place.
  if (peer_case.cap != 0) kyrn_socket_set_max_frame_size(socket, peer_case.cap);
  ASSERT_TRUE(send_all(connected.peer.get(), peer_case.bytes.data(), peer_case.bytes.size()));
  // Closing the peer's descriptor gives the client an end of stream. A stalling peer stays open,
  // and the read ends at the time-out.
  if (peer_case.close_after) connected.peer.reset();

  int result = 0;
  if (reader == Reader::Blob) {
    kyrn_blob* blob = nullptr;
    result = kyrn_socket_read_blob(socket, &blob);
    EXPECT_EQ(blob, nullptr);
  } else {
    uint8_t* buffer = nullptr;
    uint64_t capacity = 0;
    uint64_t size = 0;
    result = kyrn_socket_read_frame(socket, &buffer, &capacity, &size);
    // The buffer follows the bytes that arrived, never the announced length.
    EXPECT_LE(capacity, uint64_t{1} << 20);
    // Freed on both success and failure, because the reader may have grown the buffer before
    // failing.
    kyrn_free(buffer);
  }
  EXPECT_EQ(result, peer_case.expected_result);

  // The stream cannot be trusted any more: the socket refuses work, the peer sees the end.
  EXPECT_EQ(kyrn_socket_check(socket), KYRN_SOCKET_CLOSED);
  kyrn_socket* out = nullptr;
  // Getting the socket through the client now fails too, unlike socket_of's expectation in the
  // fixture.
  EXPECT_EQ(kyrn_tcpclient_get_socket(connected.client, &out), KYRN_SOCKET_CLOSED);
  uint8_t byte = 0;
  EXPECT_EQ(kyrn_socket_read_data(socket, &byte, 1), KYRN_SOCKET_CLOSED);
  EXPECT_EQ(kyrn_socket_write_data(socket, &byte, 1), KYRN_SOCKET_CLOSED);
  // Only a stalling peer is still open and able to observe that the client ended the connection.
  if (!peer_case.close_after) {
    EXPECT_TRUE(peer_ended(connected.peer.get()));
  }
  // The owner still closes it as usual, which also unregisters it from keep-alive.
  EXPECT_EQ(kyrn_tcp_internal_registered_count(), 1);
  EXPECT_EQ(kyrn_tcpclient_disconnect(connected.client), 0);
  EXPECT_EQ(kyrn_tcp_internal_registered_count(), 0);
  kyrn_tcpclient_uninit(connected.client);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, BrokenPeerTest,
    ::testing::Combine(::testing::ValuesIn(kBrokenPeerCases),
                       ::testing::Values(Reader::Blob, Reader::Frame)),
    [](const ::testing::TestParamInfo<BrokenPeerTest::ParamType>& info) {
      // Builds names such as LengthAllOnes_Blob from the case name and the reader.
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Reader::Blob ? "_Blob" : "_Frame");
    });

TEST_F(FrameTest, PeerClosingBetweenFramesIsAReceiveFailure) {
  RawListener listener;
  Connected connected = connect_to(listener);
  kyrn_socket* socket = socket_of(connected.client);
  // The peer closes before any byte, so the read sees an end of stream rather than a time-out.
  connected.peer.reset();
  kyrn_blob* blob = nullptr;
  EXPECT_EQ(kyrn_socket_read_blob(socket, &blob), KYRN_SOCKET_RECEIVE_FAILED);
  EXPECT_EQ(blob, nullptr);
  release(connected);
}

TEST_F(FrameTest, ReadDataCutAfterSomeBytesMarksTheSocketUnusable) {
  RawListener listener;
  Connected connected = connect_to(listener, kShortTimeoutMs);
  kyrn_socket* socket = socket_of(connected.client);
  const uint8_t part[3] = {1, 2, 3};
  ASSERT_TRUE(send_all(connected.peer.get(), part, sizeof part));
  uint8_t buffer[8];
  // Only 3 of the 8 bytes arrive before the 300 ms time-out. The partial read fails, marks the
  // socket closed, and the peer sees the end.
  EXPECT_EQ(kyrn_socket_read_data(socket, buffer, sizeof buffer), KYRN_SOCKET_RECEIVE_FAILED);
  EXPECT_EQ(kyrn_socket_check(socket), KYRN_SOCKET_CLOSED);
  EXPECT_TRUE(peer_ended(connected.peer.get()));
  release(connected);
}

TEST_F(FrameTest, PartialSendToAPeerThatStopsReadingMarksTheSocketUnusable) {
  RawListener listener;
  Connected connected = connect_to(listener, kShortTimeoutMs);
  kyrn_socket* socket = socket_of(connected.client);
  // 32 MiB cannot fit in the socket buffers of a peer that never reads: part of it goes out,
  // then the send time-out expires inside the frame.
  std::vector<uint8_t> big(32u << 20, 0x5A);
  kyrn_blob* blob = blob_of(big);
  // The short send leaves part of a frame on the wire, so the socket can no longer be used for
  // later frames.
  EXPECT_EQ(kyrn_socket_write_blob(socket, blob), KYRN_SOCKET_SHORT_SEND);
  kyrn_blob_destroy(blob);
  EXPECT_EQ(kyrn_socket_check(socket), KYRN_SOCKET_CLOSED);
  const uint8_t byte = 0;
  EXPECT_EQ(kyrn_socket_write_data(socket, &byte, 1), KYRN_SOCKET_CLOSED);
  release(connected);
}

TEST_F(FrameTest, OversizedWritesAreRefusedBeforeAnythingIsSent) {
  RawListener listener;
  Connected connected = connect_to(listener);
  kyrn_socket* socket = socket_of(connected.client);
  const uint8_t byte = 0;
  // 2^32 cannot be written in the four-byte length field, so it is refused before any byte goes
  // out.
  EXPECT_EQ(kyrn_socket_write_data(socket, &byte, uint64_t{1} << 32), KYRN_SOCKET_TOO_LARGE);
  // A blob that claims 2^32 - 4 bytes: refused from its size alone (its memory is never read).
  kyrn_blob fake{};
  // 4294967292 fits in the 32-bit length field by itself, yet the write is still refused.
  fake.size = static_cast<int64_t>((uint64_t{1} << 32) - 4);
  fake.data = const_cast<uint8_t*>(&byte);
  EXPECT_EQ(kyrn_socket_write_blob(socket, &fake), KYRN_SOCKET_TOO_LARGE);
  // Refusing an oversized write does not close the socket, and the peer receives nothing within
  // 100 ms.
  EXPECT_EQ(kyrn_socket_check(socket), 0);
  uint8_t scratch;
  EXPECT_FALSE(recv_exact(connected.peer.get(), &scratch, 1, 100));
  release(connected);
}

TEST_F(FrameTest, NullAndClosedSocketsAreRefused) {
  EXPECT_EQ(kyrn_socket_get_socket(nullptr), -1);
  EXPECT_EQ(kyrn_socket_check(nullptr), KYRN_SOCKET_CLOSED);
  uint8_t byte = 0;
  EXPECT_EQ(kyrn_socket_read_data(nullptr, &byte, 1), KYRN_SOCKET_CLOSED);
  EXPECT_EQ(kyrn_socket_write_data(nullptr, &byte, 1), KYRN_SOCKET_CLOSED);

  RawListener listener;
  Connected connected = connect_to(listener);
  kyrn_socket* socket = socket_of(connected.client);
  ASSERT_EQ(kyrn_tcpclient_disconnect(connected.client), 0);
  // A second disconnect of the same client reports CLOSED.
  EXPECT_EQ(kyrn_tcpclient_disconnect(connected.client), KYRN_SOCKET_CLOSED);
  EXPECT_EQ(kyrn_socket_get_socket(socket), -1);
  // Preset so that the refused read can be shown to write nothing into the byte.
  byte = 0xAB;
  EXPECT_EQ(kyrn_socket_read_data(socket, &byte, 1), KYRN_SOCKET_CLOSED);
  EXPECT_EQ(byte, 0xAB);
  kyrn_blob* blob = nullptr;
  EXPECT_EQ(kyrn_socket_read_blob(socket, &blob), KYRN_SOCKET_CLOSED);
  // Uninit follows directly, without another disconnect.
  kyrn_tcpclient_uninit(connected.client);
}

}  // namespace
}  // namespace tcptest
