// The library's C functions: record handling, checks on what a record announces, and the
// choice of decoder.

#include <cstdlib>
#include <memory>
#include <new>

#include "audio_decoder.h"
#include "format_table.h"
#include "kyrn_codec.h"
#include "video_decoder.h"

namespace kyrn::codec {
namespace {

// Bytes one decoded ARGB picture may take: the largest allowed picture.
constexpr int64_t kMaxPictureBytes =
    static_cast<int64_t>(KYRN_CODEC_MAX_DIMENSION) * KYRN_CODEC_MAX_DIMENSION * 4;
// The largest picture is 8192 x 8192 x 4 = 268,435,456 bytes, which fits an int, so no decoded
// size computed here can overflow.
static_assert(kMaxPictureBytes <= INT32_MAX, "decoded sizes are reported as int");

bool validDimension(int value) { return value >= 1 && value <= KYRN_CODEC_MAX_DIMENSION; }

int checkExtraData(const kyrn_codec_params &input) {
  // The size is checked before the pointer, so a negative or too large size gives _SIZE even when
  // the pointer is null.
  if (input.extra_size < 0 || input.extra_size > KYRN_CODEC_MAX_EXTRA_SIZE) {
    return KYRN_CODEC_ERROR_SIZE;
  }
  // A null pointer with size 0 is allowed and means no extra data.
  if (input.extra_size > 0 && input.extra_data == nullptr) return KYRN_CODEC_ERROR_ARGUMENT;
  return KYRN_CODEC_OK;
}

int createVideo(const FormatInfo &inputFormat, const kyrn_codec_params &input,
                const kyrn_codec_params &output, std::unique_ptr<Decoder> &decoder,
                int &decodedSize) {
  if (!validDimension(input.width) || !validDimension(input.height)) return KYRN_CODEC_ERROR_SIZE;
  int width = output.width;
  int height = output.height;
  // Only 0 for both sides selects the input's size; an output of 0 x 720 stays as it is and fails
  // validDimension below.
  if (width == 0 && height == 0) {
    width = input.width;
    height = input.height;
  }
  if (!validDimension(width) || !validDimension(height)) return KYRN_CODEC_ERROR_SIZE;
  if (static_cast<int64_t>(width) * height * 4 > kMaxPictureBytes) return KYRN_CODEC_ERROR_SIZE;

  // createDecoder has already refused any video output other than ARGB or I420, so anything that
  // is not ARGB here is I420.
  const VideoSettings settings{
      {inputFormat.decoder, input.extra_data, input.extra_size}, input.width, input.height,
      output.format == KYRN_CODEC_FORMAT_ARGB ? AV_PIX_FMT_RGB32 : AV_PIX_FMT_YUV420P,
      width, height};
  auto video = std::make_unique<VideoDecoder>(settings);
  if (int result = video->open(); result != KYRN_CODEC_OK) return result;
  // The size comes from the decoder, e.g. a 640 x 480 ARGB output gives 1,228,800 bytes.
  decodedSize = video->outputSize();
  decoder = std::move(video);
  return KYRN_CODEC_OK;
}

int createAudio(const FormatInfo &inputFormat, const kyrn_codec_params &input,
                std::unique_ptr<Decoder> &decoder, int &decodedSize) {
  // Only the input's rate and channels are checked; the output record's are ignored, since the
  // output is always 48 kHz stereo.
  if (input.sample_rate < KYRN_CODEC_MIN_SAMPLE_RATE ||
      input.sample_rate > KYRN_CODEC_MAX_SAMPLE_RATE || input.channels < 1 ||
      input.channels > KYRN_CODEC_MAX_CHANNELS) {
    return KYRN_CODEC_ERROR_SIZE;
  }
  const AudioSettings settings{inputFormat.decoder, input.extra_data, input.extra_size,
                               input.sample_rate, input.channels};
  auto audio = std::make_unique<AudioDecoder>(settings);
  if (int result = audio->open(); result != KYRN_CODEC_OK) return result;
  decodedSize = KYRN_CODEC_AUDIO_OUTPUT_BYTES;
  decoder = std::move(audio);
  return KYRN_CODEC_OK;
}

int createDecoder(const kyrn_codec_params &input, const kyrn_codec_params &output,
                  std::unique_ptr<Decoder> &decoder, int &decodedSize) {
  const FormatInfo *inputFormat = findFormat(input.format);
  const FormatInfo *outputFormat = findFormat(output.format);
  // Each code must be known, allowed on its side and of the same kind as the other, so H.264 to
  // PCM, or I420 as input, is _UNSUPPORTED.
  if (inputFormat == nullptr || outputFormat == nullptr || !inputFormat->asInput ||
      !outputFormat->asOutput || inputFormat->kind != outputFormat->kind) {
    return KYRN_CODEC_ERROR_UNSUPPORTED;
  }
  if (int result = checkExtraData(input); result != KYRN_CODEC_OK) return result;
  if (inputFormat->kind == MediaKind::Video) {
    return createVideo(*inputFormat, input, output, decoder, decodedSize);
  }
  return createAudio(*inputFormat, input, decoder, decodedSize);
}

}  // namespace
}  // namespace kyrn::codec

void kyrn_codec_params_init(kyrn_codec_params *params) {
  if (params == nullptr) return;
  *params = kyrn_codec_params{};
}

void kyrn_codec_params_freedata(kyrn_codec_params *params) {
  if (params == nullptr) return;
  std::free(params->extra_data);
  params->extra_data = nullptr;
  params->extra_size = 0;
}

int kyrn_codec_create(kyrn_codec **decoder, const kyrn_codec_params *input,
                      const kyrn_codec_params *output, int *decoded_size) {
  // The outputs are cleared before the argument check, so every failure leaves *decoder null and
  // *decoded_size 0 wherever those pointers exist.
  if (decoder != nullptr) *decoder = nullptr;
  if (decoded_size != nullptr) *decoded_size = 0;
  if (decoder == nullptr || input == nullptr || output == nullptr || decoded_size == nullptr) {
    return KYRN_CODEC_ERROR_ARGUMENT;
  }
  try {
    // The handle is owned here until success; an early return frees it together with any decoder
    // already built.
    auto handle = std::make_unique<kyrn_codec>();
    int size = 0;
    const int result = kyrn::codec::createDecoder(*input, *output, handle->impl, size);
    if (result != KYRN_CODEC_OK) return result;
    *decoded_size = size;
    *decoder = handle.release();
    return KYRN_CODEC_OK;
  } catch (const std::bad_alloc &) {
    return KYRN_CODEC_ERROR_MEMORY;
  }
}

int kyrn_codec_convert(kyrn_codec *decoder, const uint8_t *frame, int length, uint8_t *output,
                       int capacity, int *output_length) {
  if (output_length != nullptr) *output_length = 0;
  // A zero length is refused as well as a negative one; a capacity of 0 passes this check.
  if (decoder == nullptr || frame == nullptr || output == nullptr || output_length == nullptr ||
      length <= 0 || capacity < 0) {
    return KYRN_CODEC_ERROR_ARGUMENT;
  }
  int written = 0;
  const int result = decoder->impl->convert(frame, length, output, capacity, written);
  // *output_length is written only on success, so a failure keeps the 0 set above.
  if (result != KYRN_CODEC_OK) return result;
  *output_length = written;
  return KYRN_CODEC_OK;
}

int kyrn_codec_set_output_size(kyrn_codec *decoder, int width, int height, int *decoded_size) {
  if (decoded_size != nullptr) *decoded_size = 0;
  if (decoder == nullptr || decoded_size == nullptr) return KYRN_CODEC_ERROR_ARGUMENT;
  // 0 x 0 selects the input's size and skips the range check; any other pair needs both sides in 1
  // to 8192, so 0 x 480 gives _SIZE.
  const bool inputSize = width == 0 && height == 0;
  if (!inputSize && (!kyrn::codec::validDimension(width) || !kyrn::codec::validDimension(height))) {
    return KYRN_CODEC_ERROR_SIZE;
  }
  try {
    int size = 0;
    // Audio decoders keep Decoder's default, which answers _ARGUMENT.
    const int result = decoder->impl->setOutputSize(width, height, size);
    if (result != KYRN_CODEC_OK) return result;
    *decoded_size = size;
    return KYRN_CODEC_OK;
  } catch (const std::bad_alloc &) {
    return KYRN_CODEC_ERROR_MEMORY;
  }
}

// Deleting the handle destroys its decoder through the unique_ptr; delete on null does nothing.
void kyrn_codec_destroy(kyrn_codec *decoder) { delete decoder; }
