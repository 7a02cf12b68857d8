// Cost of reading frames through the library against a plain recv loop into a buffer of the
// right size (the baseline), over loopback. The frame readers grow their buffer in 1 MiB steps
// as the payload arrives; these figures show what that costs for large frames.
//
//   BM_RawRecv/<bytes>          baseline: header + payload with recv into a ready buffer
//   BM_RawRecvFresh/<bytes>     baseline for new buffers: malloc of the exact size per frame
//   BM_ReadFrameReused/<bytes>  kyrn_socket_read_frame into one buffer kept across frames
//   BM_ReadBlob/<bytes>         kyrn_socket_read_blob: a new, growing buffer per frame

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "kyrn_blob.h"
#include "kyrn_string.h"
#include "kyrn_tcp.h"
#include "kyrn_tcp_internal.h"

namespace {

// A kyrn client connected to a raw loopback peer that sends frames of one size without pause.
class FrameSource {
 public:
  explicit FrameSource(uint32_t frame_bytes) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    client_ = kyrn_tcpclient_init();
    kyrn_tcpclient_connect(client_, "127.0.0.1", ntohs(address.sin_port), 3000, 3000);
    kyrn_tcpclient_get_socket(client_, &socket_);
    kyrn_socket_set_max_frame_size(socket_, KYRN_SOCKET_ABSOLUTE_MAX_FRAME_SIZE);
    peer_ = ::accept(listener_, nullptr, nullptr);
    writer_ = std::thread([this, frame_bytes] { write_frames(frame_bytes); });
  }
  ~FrameSource() {
    stop_ = true;
    kyrn_tcpclient_disconnect(client_);  // the writer's next send fails and it ends
    writer_.join();
    ::close(peer_);
    ::close(listener_);
    kyrn_tcpclient_uninit(client_);
  }
  kyrn_socket* socket() const { return socket_; }

 private:
  void write_frames(uint32_t frame_bytes) {
    std::vector<uint8_t> frame(4 + static_cast<size_t>(frame_bytes), 0x33);
    frame[0] = static_cast<uint8_t>(frame_bytes >> 24);
    frame[1] = static_cast<uint8_t>(frame_bytes >> 16);
    frame[2] = static_cast<uint8_t>(frame_bytes >> 8);
    frame[3] = static_cast<uint8_t>(frame_bytes);
    while (!stop_) {
      size_t sent = 0;
      while (sent < frame.size()) {
        const ssize_t put = ::send(peer_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) return;
        sent += static_cast<size_t>(put);
      }
    }
  }

  int listener_ = -1;
  int peer_ = -1;
  kyrn_tcpclient* client_ = nullptr;
  kyrn_socket* socket_ = nullptr;
  std::thread writer_;
  std::atomic<bool> stop_{false};
};

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RawRecv(benchmark::State& state) {
  FrameSource source(static_cast<uint32_t>(state.range(0)));
  const int handle = kyrn_socket_get_socket(source.socket());
  std::vector<uint8_t> buffer(4 + static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    size_t got = 0;
    while (got < buffer.size()) {
      const ssize_t n = ::recv(handle, buffer.data() + got, buffer.size() - got, 0);
      if (n <= 0) {
        state.SkipWithError("recv failed");
        return;
      }
      got += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  set_bytes(state);
}

void BM_RawRecvFresh(benchmark::State& state) {
  FrameSource source(static_cast<uint32_t>(state.range(0)));
  const int handle = kyrn_socket_get_socket(source.socket());
  const size_t frame_bytes = 4 + static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    auto* buffer = static_cast<uint8_t*>(std::malloc(frame_bytes));
    size_t got = 0;
    while (got < frame_bytes) {
      const ssize_t n = ::recv(handle, buffer + got, frame_bytes - got, 0);
      if (n <= 0) {
        std::free(buffer);
        state.SkipWithError("recv failed");
        return;
      }
      got += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(buffer);
    std::free(buffer);
  }
  set_bytes(state);
}

void BM_ReadFrameReused(benchmark::State& state) {
  FrameSource source(static_cast<uint32_t>(state.range(0)));
  uint8_t* buffer = nullptr;
  uint64_t capacity = 0;
  for (auto _ : state) {
    uint64_t size = 0;
    if (kyrn_socket_read_frame(source.socket(), &buffer, &capacity, &size) != 0) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(buffer);
  }
  kyrn_free(buffer);
  set_bytes(state);
}

void BM_ReadBlob(benchmark::State& state) {
  FrameSource source(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    kyrn_blob* blob = nullptr;
    if (kyrn_socket_read_blob(source.socket(), &blob) != 0) {
      state.SkipWithError("read failed");
      break;
    }
    kyrn_blob_destroy(blob);
  }
  set_bytes(state);
}

#define FRAME_SIZES ->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Arg(64 << 20)->UseRealTime()
BENCHMARK(BM_RawRecv) FRAME_SIZES;
BENCHMARK(BM_RawRecvFresh) FRAME_SIZES;
BENCHMARK(BM_ReadFrameReused) FRAME_SIZES;
BENCHMARK(BM_ReadBlob) FRAME_SIZES;

}  // namespace

int main(int argc, char** argv) {
  if (kyrn_tcp_init() != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kyrn_tcp_uninit();
  return 0;
}
