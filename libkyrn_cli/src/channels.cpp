// The video, audio and data channels: each opened by one exchange on a connection of its own,
// then read by a thread of the library until the session ends.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "cli_log.h"
#include "kyrn_cli_internal.h"
#include "kyrn_string.h"
#include "session.h"
#include "wire.h"

namespace kyrn::cli {

namespace {

// What differs between the three channels, apart from the stream parameters.
struct ChannelSpec {
  // The request type byte that build_request puts first in the channel's opening request.
  uint8_t request;
  // Tag for log lines of the opening call; thread_operation tags the lines the channel thread
  // logs.
  const char* open_operation;
  const char* thread_operation;
  const char* name;            // "video": the word of the texts
  const char* callback_undefined;
  const char* send_failed;
  const char* receive_failed;
  int not_provided_result;     // status 0x86
  const char* not_provided_text;
  const char* thread_not_connected;
  const char* empty_frame;
  const char* decoding_error;  // null for the data channel
  int frames_dropped_at_start; // complete non-empty frames read and dropped before decoding
};

// Indexed by ChannelKind, so the entries must stay in the order kVideo, kAudio, kData;
// publish_channel and run_channel_thread look up a channel's request and texts by its kind. Audio
// is the only channel that drops frames at start: its first six complete non-empty frames are read
// and thrown away before any reaches the decoder.
constexpr ChannelSpec kSpecs[kChannelCount] = {
    /* kVideo */ {KYRN_REQUEST_VIDEO, "kyrn_cli_receive_video", "VideoThread", "video",
                  "Video callback undefined.",
                  "Impossible to send the video request to the server.",
                  "Impossible to receive the video request response from the server.",
                  KYRN_CLI_NO_VIDEO_STREAM, "This server does not provide a video stream.",
                  "Client is not connected.", "Received a NULL video frame.",
                  "Video decoding error.", 0},
    /* kAudio */ {KYRN_REQUEST_AUDIO, "kyrn_cli_receive_audio", "AudioThread", "audio",
                  "Audio callback undefined.",
                  "Impossible to send the audio request to the server.",
                  "Impossible to receive the audio request response from the server.",
                  KYRN_CLI_NO_AUDIO_STREAM, "This server does not provide a audio stream.",
                  "Client not connected.", "Received a NULL audio frame.",
                  "Audio decoding error.", 6},
    /* kData */ {KYRN_REQUEST_DATA, "kyrn_cli_receive_data", "DataThread", "data",
                 "Data callback undefined.",
                 "Impossible to send the data request to the server.",
                 "Impossible to receive the data request response from the server.",
                 KYRN_CLI_NO_DATA_STREAM, "This server does not provide a data stream.",
                 "Client not connected.", "Received a NULL data.", nullptr, 0},
};

// Used in three places: it is the limit set on each channel socket, the bound above which the
// channel thread refuses a frame, and the clamp on the first encoded-buffer allocation in
// create_media.
constexpr uint32_t kChannelFrameCap = KYRN_SOCKET_CHANNEL_MAX_FRAME_SIZE;
// Payloads are read in pieces of at most this many bytes, so the command connection is checked
// between pieces and a long frame cannot keep a thread reading after the session ends.
constexpr uint32_t kReadPiece = 65535;

// Lets a unique_ptr destroy an answer blob on every early return of open_channel.
struct BlobDeleter {
  void operator()(kyrn_blob* blob) const { kyrn_blob_destroy(blob); }
};
using BlobPtr = std::unique_ptr<kyrn_blob, BlobDeleter>;

// A channel being opened: owned by the opening call until it is handed to the record, and
// released by it on every failure.
struct PendingChannel {
  // The channel's own connection; while it is still owned here, the destructor disconnects and
  // uninitializes it.
  kyrn_tcpclient* connection = nullptr;
  kyrn_codec* decoder = nullptr;
  uint8_t* encoded = nullptr;
  uint32_t encoded_size = 0;
  uint8_t* decoded = nullptr;
  uint32_t decoded_size = 0;
  // Stays 0 for audio and data, so those channels' records get zero base and output sizes.
  int picture_width = 0;  // video: the pictures' size the format callback chose
  int picture_height = 0;

  PendingChannel() = default;
  // Copying is deleted because the destructor releases every resource, and two copies would
  // release them twice.
  PendingChannel(const PendingChannel&) = delete;
  PendingChannel& operator=(const PendingChannel&) = delete;
  ~PendingChannel()
  {
    if (connection != nullptr) {
      kyrn_tcpclient_disconnect(connection);
      kyrn_tcpclient_uninit(connection);
    }
    kyrn_codec_destroy(decoder);
    std::free(encoded);
    std::free(decoded);
  }
};

// Decoder parameter records; the input record owns the extra data read from the answer.
struct CodecParams {
  // Stream parameters read from the server's answer: format, size or rate and channels, and the
  // extra data.
  kyrn_codec_params input;
  // Parameters chosen through the format callback, or the defaults when there is none.
  kyrn_codec_params output;
  CodecParams()
  {
    kyrn_codec_params_init(&input);
    kyrn_codec_params_init(&output);
  }
  // Only the input record is freed, since read_extra_data stores the extra data there and the
  // output record never receives any.
  ~CodecParams() { kyrn_codec_params_freedata(&input); }
  CodecParams(const CodecParams&) = delete;
  CodecParams& operator=(const CodecParams&) = delete;
};

// Log texts and decoder-failure result of one media kind, so create_media serves video and audio
// alike.
struct MediaTexts {
  const char* decoder_failed;
  int decoder_failed_result;
  const char* encoded_failed;
  const char* decoded_failed;
};

constexpr MediaTexts kVideoTexts{"Impossible to initialize the video decoder.",
                                 KYRN_CLI_VIDEO_DECODER_FAILED,
                                 "Impossible to initialize the encoded video frame buffer.",
                                 "Impossible to initialize the decoded video frame buffer."};
constexpr MediaTexts kAudioTexts{"Impossible to initialize the audio decoder.",
                                 KYRN_CLI_AUDIO_DECODER_FAILED,
                                 "Impossible to initialize the encoded audio frame buffer.",
                                 "Impossible to initialize the decoded audio frame buffer."};

// Reads the extra data block into the input record. False when it is missing or too long.
bool read_extra_data(kyrn_blob* answer, kyrn_codec_params& input)
{
  uint8_t* extra = nullptr;
  uint64_t extra_size = 0;
  if (kyrn_blob_read_binary(answer, &extra, &extra_size) != 0)
    return false;
  if (extra_size > KYRN_CODEC_MAX_EXTRA_SIZE) {
    // The block has not yet been handed to input, so it is freed here; the caller then reports the
    // extra data as missing.
    kyrn_free(extra);
    return false;
  }
  // From here the input record owns the block, and CodecParams' destructor frees it.
  input.extra_data = extra;
  // The check above keeps the size within KYRN_CODEC_MAX_EXTRA_SIZE before it is narrowed to int.
  input.extra_size = static_cast<int>(extra_size);
  return true;
}

// Creates the decoder and the two buffers of a media channel.
int create_media(PendingChannel& pending, CodecParams& params, uint32_t max_frame_size,
                 const char* operation, const MediaTexts& texts)
{
  int decoded_size = 0;
  // decoded_size receives the bytes one decoded frame needs, which sizes the output buffer below.
  if (kyrn_codec_create(&pending.decoder, &params.input, &params.output, &decoded_size) != 0) {
    // Cleared so the PendingChannel destructor does not act on whatever a failed create left in
    // the pointer.
    pending.decoder = nullptr;
    CLI_LOG(KYRN_LOG_ERROR, operation, "%s", texts.decoder_failed);
    return texts.decoder_failed_result;
  }
  // The announced size only sets the first allocation; longer frames grow the buffer later.
  const uint32_t encoded_size = std::clamp<uint32_t>(max_frame_size, 1, kChannelFrameCap);
  // Zero-filled, and encoded_size is recorded only after the allocation succeeds. Because of the
  // clamp, an announced maximum of 0 still allocates 1 byte, and one above kChannelFrameCap
  // allocates kChannelFrameCap.
  pending.encoded = static_cast<uint8_t*>(std::calloc(encoded_size, 1));
  if (pending.encoded == nullptr) {
    CLI_LOG(KYRN_LOG_ERROR, operation, "%s", texts.encoded_failed);
    return KYRN_CLI_FAILED;
  }
  pending.encoded_size = encoded_size;
  // A reported decoded size of zero or less still gives a 1-byte buffer, so calloc is never asked
  // for zero bytes.
  const uint32_t output_size = static_cast<uint32_t>(std::max(decoded_size, 1));
  pending.decoded = static_cast<uint8_t*>(std::calloc(output_size, 1));
  if (pending.decoded == nullptr) {
    CLI_LOG(KYRN_LOG_ERROR, operation, "%s", texts.decoded_failed);
    return KYRN_CLI_FAILED;
  }
  pending.decoded_size = output_size;
  return KYRN_CLI_OK;
}

// Reads, in this order, width, height, format, maximum encoded frame size and extra data. The
// first read that fails picks the logged text, and every failure returns
// KYRN_CLI_BAD_STREAM_PARAMS before create_media is reached, so the pending channel gains nothing.
int setup_video(kyrn_cli* client, kyrn_blob* answer, kyrn_cli_video_format_cb format_cb,
                void* user_data, PendingChannel& pending)
{
  constexpr const char* op = "kyrn_cli_receive_video";
  uint16_t width = 0, height = 0;
  uint8_t format = 0;
  uint32_t max_frame_size = 0;
  CodecParams params;
  const char* missing = nullptr;
  if (kyrn_blob_read_uint16(answer, &width) != 0)
    missing = "Impossible to receive the width of the video.";
  else if (kyrn_blob_read_uint16(answer, &height) != 0)
    missing = "Impossible to receive the height of the video.";
  else if (kyrn_blob_read_uint8(answer, &format) != 0)
    missing = "Impossible to receive the video format.";
  else if (kyrn_blob_read_uint32(answer, &max_frame_size) != 0)
    missing = "Impossible to receive the encoded video frame max size.";
  else if (!read_extra_data(answer, params.input))
    missing = "Impossible to receive the video extra data.";
  if (missing != nullptr) {
    CLI_LOG(KYRN_LOG_ERROR, op, "%s", missing);
    return KYRN_CLI_BAD_STREAM_PARAMS;
  }
  // Both dimensions must lie in 1..KYRN_CODEC_MAX_DIMENSION; for example, a 0x480 stream is
  // refused before any decoder is made.
  if (width < 1 || width > KYRN_CODEC_MAX_DIMENSION || height < 1 ||
      height > KYRN_CODEC_MAX_DIMENSION) {
    CLI_LOG(KYRN_LOG_ERROR, op, "Invalid video frame size: %ux%u.", unsigned{width},
            unsigned{height});
    return KYRN_CLI_BAD_STREAM_PARAMS;
  }
  params.input.format = format;
  params.input.width = width;
  params.input.height = height;
  // Without a format callback, the output is I420 at the stream's own size.
  uint8_t output_format = KYRN_CODEC_FORMAT_I420;
  if (format_cb != nullptr)
    format_cb(client, &width, &height, &output_format, user_data);
  params.output.format = output_format;
  params.output.width = width;
  params.output.height = height;
  // Both 0 means the stream's size.
  pending.picture_width = width == 0 && height == 0 ? params.input.width : width;
  pending.picture_height = width == 0 && height == 0 ? params.input.height : height;
  return create_media(pending, params, max_frame_size, op, kVideoTexts);
}

// Requires a leading flag byte of 1, then reads sample rate, channel count, format, maximum
// encoded frame size and extra data. It validates rate and channels, lets the format callback
// choose the output, and creates the decoder.
int setup_audio(kyrn_cli* client, kyrn_blob* answer, kyrn_cli_audio_format_cb format_cb,
                void* user_data, PendingChannel& pending)
{
  constexpr const char* op = "kyrn_cli_receive_audio";
  uint8_t flag = 0;
  // The read's result is not checked: a failed read leaves flag at 0, and the stream is refused as
  // unsupported, just as for any value other than 1.
  kyrn_blob_read_uint8(answer, &flag);
  if (flag != 1) {
    CLI_LOG(KYRN_LOG_ERROR, op, "Unsupported audio stream (server version seems less than v5.1).");
    return KYRN_CLI_BAD_STREAM_PARAMS;
  }
  uint32_t sample_rate = 0;
  uint8_t channels = 0;
  uint8_t format = 0;
  uint32_t max_frame_size = 0;
  CodecParams params;
  const char* missing = nullptr;
  if (kyrn_blob_read_uint32(answer, &sample_rate) != 0)
    missing = "Impossible to receive the sample rate of the audio.";
  else if (kyrn_blob_read_uint8(answer, &channels) != 0)
    missing = "Impossible to receive the number of channels of the audio.";
  else if (kyrn_blob_read_uint8(answer, &format) != 0)
    missing = "Impossible to receive the audio format.";
  else if (kyrn_blob_read_uint32(answer, &max_frame_size) != 0)
    missing = "Impossible to receive the encoded audio frame max size.";
  else if (!read_extra_data(answer, params.input))
    missing = "Impossible to receive the audio extra data.";
  if (missing != nullptr) {
    CLI_LOG(KYRN_LOG_ERROR, op, "%s", missing);
    return KYRN_CLI_BAD_STREAM_PARAMS;
  }
  // A count of 0 channels, or a rate outside
  // KYRN_CODEC_MIN_SAMPLE_RATE..KYRN_CODEC_MAX_SAMPLE_RATE, returns KYRN_CLI_BAD_STREAM_PARAMS.
  if (sample_rate < KYRN_CODEC_MIN_SAMPLE_RATE || sample_rate > KYRN_CODEC_MAX_SAMPLE_RATE ||
      channels < 1 || channels > KYRN_CODEC_MAX_CHANNELS) {
    CLI_LOG(KYRN_LOG_ERROR, op, "Invalid audio stream: %u Hz, %u channels.", sample_rate,
            unsigned{channels});
    return KYRN_CLI_BAD_STREAM_PARAMS;
  }
  params.input.format = format;
  // The rate was checked against KYRN_CODEC_MAX_SAMPLE_RATE just above, before this narrowing.
  params.input.sample_rate = static_cast<int>(sample_rate);
  params.input.channels = channels;
  uint8_t output_format = KYRN_CODEC_FORMAT_PCM;
  if (format_cb != nullptr)
    format_cb(client, &sample_rate, &channels, &output_format, user_data);
  params.output.format = output_format;
  // The callback may leave any 32-bit rate, so it is capped before the int conversion; for
  // example, 4000000000 becomes 2147483647.
  params.output.sample_rate = static_cast<int>(std::min<uint32_t>(sample_rate, INT32_MAX));
  params.output.channels = channels;
  return create_media(pending, params, max_frame_size, op, kAudioTexts);
}

// The channel's callbacks as the opening call received them.
struct ChannelCallbacks {
  // Each public entry point sets one of the three callbacks and leaves the others null;
  // handle_media_frame prefers the sized callback whenever it is set.
  kyrn_cli_video_frame_cb frame_cb = nullptr;
  kyrn_cli_video_sized_frame_cb sized_frame_cb = nullptr;
  kyrn_cli_data_cb data_cb = nullptr;
  void* user_data = nullptr;
};

// Hands an opened channel to the record and starts its thread, under the command lock, so that
// a teardown on another thread sees the channel either wholly or not at all.
int publish_channel(kyrn_cli* client, ChannelKind kind, PendingChannel& pending,
                    const ChannelCallbacks& callbacks)
{
  const ChannelSpec& spec = kSpecs[kind];
  // The lock is held across the connection check, the hand-over and the thread start together.
  std::lock_guard lock(client->command_lock);
  // If the command connection closed while the channel connected, nothing is handed over; the
  // caller's PendingChannel then closes the channel connection.
  if (!command_connection_open(client)) {
    // The session ended (or is ending) while the channel opened.
    CLI_LOG(KYRN_LOG_ERROR, spec.open_operation, "Client not connected.");
    if (client->disconnect_cb != nullptr)
      destroy_session(client, false, false, false);
    return KYRN_CLI_NOT_CONNECTED;
  }
  Channel& channel = client->channels[kind];
  // Opening a channel kind that is already running is refused, and the caller releases the new
  // connection.
  if (channel.connection != nullptr) {
    CLI_LOG(KYRN_LOG_ERROR, spec.open_operation, "The %s stream is already open.", spec.name);
    return KYRN_CLI_FAILED;
  }
  // A thread of an earlier session on this channel has left its teardown: it only returns.
  if (channel.thread.joinable()) {
    // A thread cannot join itself (std::thread::join throws in that case), so when the open runs
    // on the channel's own earlier thread, that thread is detached instead.
    if (channel.thread.get_id() == std::this_thread::get_id())
      channel.thread.detach();
    else
      channel.thread.join();
  }
  // The buffers and decoder left by an earlier session on this channel are freed before the new
  // ones replace them.
  std::free(channel.encoded);
  std::free(channel.decoded);
  kyrn_codec_destroy(channel.decoder);
  // std::exchange leaves the pending fields empty, so the caller's PendingChannel destructor
  // releases nothing the record now owns.
  channel.connection = std::exchange(pending.connection, nullptr);
  channel.decoder = std::exchange(pending.decoder, nullptr);
  channel.encoded = std::exchange(pending.encoded, nullptr);
  channel.encoded_size = std::exchange(pending.encoded_size, 0);
  channel.decoded = std::exchange(pending.decoded, nullptr);
  channel.decoded_size = std::exchange(pending.decoded_size, 0);
  channel.frame_cb = callbacks.frame_cb;
  channel.sized_frame_cb = callbacks.sized_frame_cb;
  // For audio and data these are 0, taken from PendingChannel's defaults.
  channel.base_width = channel.output_width = pending.picture_width;
  channel.base_height = channel.output_height = pending.picture_height;
  channel.data_cb = callbacks.data_cb;
  channel.user_data = callbacks.user_data;
  CLI_LOG_ACCESS("[%s] Connected to the %s stream.", client->client_id, spec.name);
  try {
    // The thread receives only the client and the kind; it reaches its connection, buffers and
    // callbacks through client->channels[kind].
    channel.thread = std::thread([client, kind] { run_channel_thread(client, kind); });
  } catch (...) {
    CLI_LOG(KYRN_LOG_ERROR, spec.open_operation, "Impossible to start the %s thread.",
            spec.name);
    pending.connection = std::exchange(channel.connection, nullptr);
    pending.decoder = std::exchange(channel.decoder, nullptr);
    pending.encoded = std::exchange(channel.encoded, nullptr);
    pending.decoded = std::exchange(channel.decoded, nullptr);
    channel.encoded_size = channel.decoded_size = 0;
    return KYRN_CLI_FAILED;
  }
  return KYRN_CLI_OK;
}

// Opens a channel: connection, request, answer status, the channel's own set-up, hand-over.
template <typename Setup>
int open_channel(kyrn_cli* client, ChannelKind kind, bool has_callback,
                 const ChannelCallbacks& callbacks, Setup&& setup)
{
  // Every return below leaves cleanup to PendingChannel and BlobPtr, so whatever was opened before
  // a failure is released when they go out of scope.
  const ChannelSpec& spec = kSpecs[kind];
  const char* op = spec.open_operation;
  // The callback is checked before the client, so a missing callback gives KYRN_CLI_NO_CALLBACK
  // even for a null client.
  if (!has_callback) {
    CLI_LOG(KYRN_LOG_ERROR, op, "%s", spec.callback_undefined);
    return KYRN_CLI_NO_CALLBACK;
  }
  if (client == nullptr)
    return KYRN_CLI_FAILED;
  // A client without an ID has no session, and the ID is needed for the request built below.
  if (client->client_id == nullptr) {
    CLI_LOG(KYRN_LOG_ERROR, op, "Client not connected.");
    return KYRN_CLI_NOT_CONNECTED;
  }

  PendingChannel pending;
  const int timeout = connection_timeout_ms();
  pending.connection = kyrn_tcpclient_init();
  // A null host is refused before any connect is tried, and is logged as "(null)".
  if (pending.connection == nullptr || client->host == nullptr ||
      kyrn_tcpclient_connect(pending.connection, client->host, client->port, timeout,
                             timeout) != 0) {
    CLI_LOG(KYRN_LOG_ERROR, op, "Failed to connect to %s:%d",
            client->host ? client->host : "(null)", client->port);
    return KYRN_CLI_CONNECT_FAILED;
  }
  kyrn_socket* socket = nullptr;
  kyrn_tcpclient_get_socket(pending.connection, &socket);
  // Frames above kChannelFrameCap are limited on this socket as well as refused by the channel
  // thread.
  kyrn_socket_set_max_frame_size(socket, kChannelFrameCap);
  CLI_LOG(KYRN_LOG_DEBUG, op, "Client connected to %s:%d on socket %d", client->host,
          client->port, kyrn_socket_get_socket(socket));

  kyrn_blob* request = nullptr;
  int rc = build_request(spec.request, client->client_id, &request);
  if (rc == 0)
    rc = send_request(pending.connection, request);
  // The request blob is destroyed whether or not it was built and sent.
  kyrn_blob_destroy(request);
  if (rc != 0) {
    CLI_LOG(KYRN_LOG_ERROR, op, "%s", spec.send_failed);
    return KYRN_CLI_SEND_FAILED;
  }
  kyrn_blob* raw_answer = nullptr;
  if (read_answer(pending.connection, &raw_answer) != 0) {
    CLI_LOG(KYRN_LOG_ERROR, op, "%s", spec.receive_failed);
    return KYRN_CLI_NO_RESPONSE;
  }
  // From here, BlobPtr destroys the answer on every return.
  BlobPtr answer(raw_answer);
  uint8_t status = 0;
  kyrn_blob_read_uint8(answer.get(), &status);  // an answer frame is never empty
  // stream_status turns the status byte into a result; spec supplies the result and text for a
  // server that has no such stream. A failure without text is returned without logging.
  StatusOutcome outcome = stream_status(status, spec.not_provided_result, spec.not_provided_text);
  if (!outcome.success) {
    if (outcome.text != nullptr)
      CLI_LOG(KYRN_LOG_ERROR, op, "%s", outcome.text);
    return outcome.result;
  }
  // The data channel's setup reads nothing more and returns OK; video and audio read their
  // parameters from the rest of the answer.
  rc = setup(answer.get(), pending);
  if (rc != 0)
    return rc;
  // The answer is released before publish_channel takes the command lock, since nothing after
  // setup reads it.
  answer.reset();
  return publish_channel(client, kind, pending, callbacks);
}

// ---- The channel threads ------------------------------------------------------------------

enum class PayloadRead { Complete, Failed, CommandClosed };

// Reads a payload of length bytes into buffer in pieces, checking the command connection
// before each piece. The buffer grows as the payload arrives, never beyond length.
PayloadRead read_payload(kyrn_cli* client, kyrn_socket* socket, uint8_t*& buffer,
                         uint32_t& capacity, uint32_t length, const char* operation)
{
  // Take capacity 1000 and length 200000: the first piece grows the buffer to 65535, the second
  // doubles it to 131070, and the third doubles it, capped at length, to 200000. The final
  // 3395-byte piece then fits.
  uint32_t received = 0;
  while (received < length) {
    // Checked before every piece; a closed connection abandons the frame part-way.
    if (!command_connection_open(client))
      return PayloadRead::CommandClosed;
    const uint32_t piece = std::min(kReadPiece, length - received);
    if (capacity < received + piece) {
      // Computed in 64 bits so that doubling a large capacity cannot wrap before the cap at
      // length.
      const uint64_t doubled = uint64_t{capacity} * 2;
      const uint32_t grown = static_cast<uint32_t>(
          std::min<uint64_t>(length, std::max<uint64_t>(doubled, received + piece)));
      auto* bigger = static_cast<uint8_t*>(std::realloc(buffer, grown));
      // On failure, realloc keeps the original block, so buffer and capacity stay as they were.
      if (bigger == nullptr) {
        CLI_LOG(KYRN_LOG_ERROR, operation, "Impossible to grow the frame buffer to %u bytes.",
                grown);
        return PayloadRead::Failed;
      }
      buffer = bigger;
      capacity = grown;
    }
    // A failed socket read ends the payload as Failed, which makes the caller end the thread.
    if (kyrn_socket_read_data(socket, buffer + received, piece) != 0)
      return PayloadRead::Failed;
    received += piece;
  }
  return PayloadRead::Complete;
}

// Video: gives the decoder the pictures' size last asked for, when it changed. The output
// buffer grows to it; what cannot be had leaves the size as it was.
void apply_video_output_size(kyrn_cli* client, Channel& channel, const char* operation)
{
  // wanted holds the width in its high 16 bits and the height in its low 16, as packed by
  // kyrn_cli_set_video_output_size; 0 asks for the stream's size.
  const uint32_t wanted = client->video_output_wanted.load(std::memory_order_relaxed);
  const int width = wanted == 0 ? channel.base_width : static_cast<int>(wanted >> 16);
  const int height = wanted == 0 ? channel.base_height : static_cast<int>(wanted & 0xFFFFu);
  // Nothing is asked of the decoder while the size is unchanged, so the common case costs one
  // atomic load per frame.
  if (width == channel.output_width && height == channel.output_height)
    return;
  int decoded_size = 0;
  // If the decoder refuses the size, output_width and output_height keep their old values, and the
  // next frame tries again.
  if (kyrn_codec_set_output_size(channel.decoder, width, height, &decoded_size) != 0) {
    CLI_LOG(KYRN_LOG_DEBUG, operation, "No pictures of %dx%d from the decoder.", width, height);
    return;
  }
  const auto needed = static_cast<uint32_t>(std::max(decoded_size, 1));
  // The buffer only grows, so a smaller size reuses the larger buffer.
  if (needed > channel.decoded_size) {
    auto* bigger = static_cast<uint8_t*>(std::realloc(channel.decoded, needed));
    if (bigger == nullptr) {
      CLI_LOG(KYRN_LOG_ERROR, operation, "Impossible to grow the decoded frame buffer to %u bytes.",
              needed);
      // The decoder has already switched to the new size, so it is set back to the old one to
      // match the buffer that could not grow.
      int previous = 0;
      kyrn_codec_set_output_size(channel.decoder, channel.output_width, channel.output_height,
                                 &previous);
      return;
    }
    channel.decoded = bigger;
    channel.decoded_size = needed;
  }
  channel.output_width = width;
  channel.output_height = height;
}

// Decodes the frame in channel.encoded into channel.decoded, first applying any requested output
// size when a sized video callback is set, then passes the result to the channel's callback.
void handle_media_frame(kyrn_cli* client, Channel& channel, const ChannelSpec& spec,
                        uint32_t length)
{
  if (channel.sized_frame_cb != nullptr)
    apply_video_output_size(client, channel, spec.thread_operation);
  int output_length = 0;
  // The caller has already refused lengths above kChannelFrameCap before this narrowing.
  int rc = kyrn_codec_convert(channel.decoder, channel.encoded, static_cast<int>(length),
                              channel.decoded, static_cast<int>(channel.decoded_size),
                              &output_length);
  if (rc != 0) {
    // A decoding failure is logged at debug level only and skips the frame; the thread keeps
    // reading.
    CLI_LOG(KYRN_LOG_DEBUG, spec.thread_operation, "%s", spec.decoding_error);
    return;
  }
  // Video hands every decoded picture on; audio only output that is not empty.
  if (channel.sized_frame_cb != nullptr)
    channel.sized_frame_cb(client, channel.decoded, output_length, channel.output_width,
                           channel.output_height, channel.user_data);
  else if (spec.request == KYRN_REQUEST_VIDEO || output_length > 0)
    channel.frame_cb(client, channel.decoded, output_length, channel.user_data);
}

// Wraps the received bytes in a blob for the data callback and closes it as soon as the callback
// returns.
void handle_data_message(kyrn_cli* client, Channel& channel, const ChannelSpec& spec,
                         uint8_t* buffer, uint32_t length)
{
  kyrn_blob* message = nullptr;
  if (kyrn_blob_open(&message, buffer, length) != 0) {
    CLI_LOG(KYRN_LOG_ERROR, spec.thread_operation, "Impossible to create blob.");
    return;
  }
  channel.data_cb(client, message, channel.user_data);
  kyrn_blob_close(message);
}

// Reads a 4-byte big-endian length; for example, header bytes 00 00 01 00 give 256.
uint32_t decode_length(const uint8_t header[4])
{
  return (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) | (uint32_t{header[2]} << 8) |
         uint32_t{header[3]};
}

}  // namespace

// Reads length-prefixed frames (4 length bytes, then the payload) from the channel connection. It
// stops when the command connection closes, a read fails or a frame exceeds the cap, then calls
// destroy_session for its kind. Data frames go to the data callback, media frames to the decoder.
void run_channel_thread(kyrn_cli* client, ChannelKind kind)
{
  const ChannelSpec& spec = kSpecs[kind];
  const char* op = spec.thread_operation;
  Channel& channel = client->channels[kind];
  // The data channel reads into a buffer of its own, freed when the thread ends; the media
  // channels into the record's encoded-frame buffer.
  uint8_t* message_buffer = nullptr;
  uint32_t message_capacity = 0;
  // These are references, so a realloc in read_payload updates channel.encoded and encoded_size in
  // the record itself.
  uint8_t*& buffer = kind == kData ? message_buffer : channel.encoded;
  uint32_t& capacity = kind == kData ? message_capacity : channel.encoded_size;
  int frames_to_drop = spec.frames_dropped_at_start;

  kyrn_socket* socket = nullptr;
  // Checked once before any read, so a thread started as the session ends goes straight to
  // teardown.
  if (!command_connection_open(client)) {
    CLI_LOG(KYRN_LOG_DEBUG, op, "%s", spec.thread_not_connected);
  } else if (kyrn_tcpclient_get_socket(channel.connection, &socket) == 0) {
    while (command_connection_open(client)) {
      uint8_t header[4];
      int rc = kyrn_socket_read_data(socket, header, sizeof header);
      // No data yet is not an error: the thread sleeps 1 ms and then checks the command connection
      // again.
      if (rc == KYRN_SOCKET_WOULD_BLOCK || rc == KYRN_SOCKET_TIMED_OUT) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (rc != 0)
        break;
      const uint32_t length = decode_length(header);
      // A zero length has no payload to skip, so the next header follows at once.
      if (length == 0) {
        CLI_LOG(KYRN_LOG_DEBUG, op, "%s", spec.empty_frame);
        continue;
      }
      // The payload is left unread, so the stream position falls inside a frame; the thread ends
      // rather than take payload bytes for a header.
      if (length > kChannelFrameCap) {
        CLI_LOG(KYRN_LOG_ERROR, op, "Frame of %u bytes refused (limit %u bytes).", length,
                kChannelFrameCap);
        break;
      }
      PayloadRead read = read_payload(client, socket, buffer, capacity, length, op);
      if (read == PayloadRead::Failed)
        break;
      // The loop condition then sees the closed connection and the thread ends; the partial frame
      // is never handed on.
      if (read == PayloadRead::CommandClosed)
        continue;
      if (kind == kData) {
        handle_data_message(client, channel, spec, buffer, length);
      } else if (frames_to_drop > 0) {
        --frames_to_drop;
      } else {
        handle_media_frame(client, channel, spec, length);
      }
    }
  }
  // Only the data channel's own buffer is freed here; the media buffers belong to the record.
  std::free(message_buffer);
  CLI_LOG(KYRN_LOG_DEBUG, op, "thread ended.");
  // The three flags tell destroy_session which channel's thread is ending, in the argument order
  // video, data, audio.
  destroy_session(client, kind == kVideo, kind == kData, kind == kAudio);
}

}  // namespace kyrn::cli

using namespace kyrn::cli;

KYRN_API int kyrn_cli_receive_video(kyrn_cli* client, kyrn_cli_video_frame_cb frame_cb,
                                    kyrn_cli_video_format_cb format_cb, void* user_data)
{
  // The setup lambda captures by reference; open_channel calls it before returning, while client,
  // format_cb and user_data are still in scope.
  return open_channel(client, kVideo, frame_cb != nullptr, {frame_cb, nullptr, nullptr, user_data},
                      [&](kyrn_blob* answer, PendingChannel& pending) {
                        return setup_video(client, answer, format_cb, user_data, pending);
                      });
}

KYRN_API int kyrn_cli_receive_video_sized(kyrn_cli* client, kyrn_cli_video_sized_frame_cb frame_cb,
                                          kyrn_cli_video_format_cb format_cb, void* user_data)
{
  // The sized frame callback also makes the channel thread apply kyrn_cli_set_video_output_size
  // before each frame.
  return open_channel(client, kVideo, frame_cb != nullptr, {nullptr, frame_cb, nullptr, user_data},
                      [&](kyrn_blob* answer, PendingChannel& pending) {
                        return setup_video(client, answer, format_cb, user_data, pending);
                      });
}

KYRN_API int kyrn_cli_set_video_output_size(kyrn_cli* client, int width, int height)
{
  // 0x0 returns to the stream's size; any other pair needs both dimensions in
  // 1..KYRN_CODEC_MAX_DIMENSION, so 640x0 fails.
  const bool base = width == 0 && height == 0;
  const bool valid = width >= 1 && width <= KYRN_CODEC_MAX_DIMENSION && height >= 1 &&
                     height <= KYRN_CODEC_MAX_DIMENSION;
  if (client == nullptr || (!base && !valid))
    return KYRN_CLI_FAILED;
  // For example, 640x480 is stored as (640 << 16) | 480. The channel thread reads it before
  // decoding each frame, and only a sized video channel uses it.
  client->video_output_wanted.store(
      base ? 0u : static_cast<uint32_t>(width) << 16 | static_cast<uint32_t>(height),
      std::memory_order_relaxed);
  return KYRN_CLI_OK;
}

KYRN_API int kyrn_cli_receive_audio(kyrn_cli* client, kyrn_cli_audio_frame_cb frame_cb,
                                    kyrn_cli_audio_format_cb format_cb, void* user_data)
{
  return open_channel(client, kAudio, frame_cb != nullptr, {frame_cb, nullptr, nullptr, user_data},
                      [&](kyrn_blob* answer, PendingChannel& pending) {
                        return setup_audio(client, answer, format_cb, user_data, pending);
                      });
}

KYRN_API int kyrn_cli_receive_data(kyrn_cli* client, kyrn_cli_data_cb data_cb, void* user_data)
{
  // The data channel has no stream parameters, so its setup only returns OK.
  return open_channel(client, kData, data_cb != nullptr, {nullptr, nullptr, data_cb, user_data},
                      [](kyrn_blob*, PendingChannel&) { return int{KYRN_CLI_OK}; });
}

// Thread entry with a void* argument and void* result; each of the three runs the same loop for
// its channel kind and returns null.
KYRN_API void* VideoThread(void* client)
{
  run_channel_thread(static_cast<kyrn_cli*>(client), kVideo);
  return nullptr;
}

KYRN_API void* AudioThread(void* client)
{
  run_channel_thread(static_cast<kyrn_cli*>(client), kAudio);
  return nullptr;
}

KYRN_API void* DataThread(void* client)
{
  run_channel_thread(static_cast<kyrn_cli*>(client), kData);
  return nullptr;
}
