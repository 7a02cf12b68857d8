#pragma once
/* libkyrn_codec: decodes the encoded video and audio frames of the media channels.
 *
 * One decoder turns frames of one input kind (the stream's format) into frames of one
 * output kind (what the caller wants):
 *   video: H.264, HEVC, MPEG-4 Part 2, Motion JPEG or raw ARGB in; I420 or ARGB out,
 *          always output width x height pixels (a stream whose pictures have another size
 *          is scaled to it);
 *   audio: AAC, Opus or raw PCM in; PCM signed 16-bit interleaved, 48,000 Hz, 2 channels out
 *          (the output record's sample rate and channel count are ignored).
 * Decoding is low-delay: one encoded picture in, one decoded picture out.
 *
 * A decoder is used by one thread at a time. Everything is freed with the library's own
 * functions; the extra data a record holds is a malloc() block (kyrn_free can free it too). */

#include "kyrn_common.h"

/* Format codes (the format field of the parameter record). */
#define KYRN_CODEC_FORMAT_I420 0x01  /* video out: planar Y, U, V; w*h + 2*ceil(w/2)*ceil(h/2) bytes */
#define KYRN_CODEC_FORMAT_ARGB 0x02  /* video in/out: native-endian uint32 0xAARRGGBB per pixel,
                                        rows from the top, no padding; alpha 0xFF on output */
#define KYRN_CODEC_FORMAT_H264 0x10  /* video in: Annex B; extra data (SPS/PPS) optional */
#define KYRN_CODEC_FORMAT_HEVC 0x11  /* video in: Annex B */
#define KYRN_CODEC_FORMAT_MPEG4 0x12 /* video in: MPEG-4 Part 2 */
#define KYRN_CODEC_FORMAT_MJPEG 0x13 /* video in: Motion JPEG */
#define KYRN_CODEC_FORMAT_PCM 0x41   /* audio in/out: signed 16-bit interleaved, native-endian */
#define KYRN_CODEC_FORMAT_AAC 0x50   /* audio in: extra data is the AudioSpecificConfig */
#define KYRN_CODEC_FORMAT_OPUS 0x51  /* audio in: extra data (OpusHead) optional */

/* Limits on what a record may announce. */
#define KYRN_CODEC_MAX_DIMENSION 8192       /* width and height: 1 to this */
#define KYRN_CODEC_MAX_EXTRA_SIZE (1 << 20) /* bytes of extra data */
#define KYRN_CODEC_MIN_SAMPLE_RATE 1000
#define KYRN_CODEC_MAX_SAMPLE_RATE 384000
#define KYRN_CODEC_MAX_CHANNELS 8
/* The decoded size reported for an audio decoder: one second of 48 kHz stereo PCM.
 * A frame that would decode to more than the output buffer's capacity is refused. */
#define KYRN_CODEC_AUDIO_OUTPUT_BYTES (48000 * 2 * 2)

/* Results: 0 is success, every failure is negative. */
#define KYRN_CODEC_OK 0
#define KYRN_CODEC_ERROR_ARGUMENT (-1)     /* a null pointer, a negative length */
#define KYRN_CODEC_ERROR_UNSUPPORTED (-2)  /* unknown format code or an input/output pair not offered */
#define KYRN_CODEC_ERROR_SIZE (-3)         /* width, height, sample rate, channels or extra size out of range */
#define KYRN_CODEC_ERROR_MEMORY (-4)       /* an allocation failed */
#define KYRN_CODEC_ERROR_DECODER (-5)      /* the underlying decoder could not be opened */
#define KYRN_CODEC_ERROR_DECODE (-6)       /* the frame fails to decode (a picture with concealed
                                              errors is a success) */
#define KYRN_CODEC_ERROR_NO_PICTURE (-7)   /* a video frame gave no picture (e.g. parameter sets only) */
#define KYRN_CODEC_ERROR_OUTPUT_SPACE (-8) /* the output buffer is smaller than the decoded frame */

typedef struct kyrn_codec kyrn_codec; /* an opaque decoder */

typedef struct kyrn_codec_params {
  uint8_t format;      /* one of KYRN_CODEC_FORMAT_* */
  int width;           /* video: pixels */
  int height;
  int sample_rate;     /* audio: samples per second */
  int channels;        /* audio: channel count */
  uint8_t *extra_data; /* decoder set-up data, a malloc() block owned by the record, or null */
  int extra_size;      /* bytes at extra_data */
} kyrn_codec_params;

/* Sets every field to its default (all zero, no extra data). Null does nothing. */
KYRN_API void kyrn_codec_params_init(kyrn_codec_params *params);

/* Frees the record's extra data (with free()) and sets extra_data to null and extra_size
 * to 0. Null does nothing. */
KYRN_API void kyrn_codec_params_freedata(kyrn_codec_params *params);

/* Makes a decoder for frames described by `input` producing frames described by `output`.
 * The extra data is copied: the input record may be freed as soon as this returns.
 * Video: input width/height are the stream's; output width/height the picture wanted
 * (0 for both means the input's). *decoded_size receives the bytes one decoded frame needs
 * (width*height*4 for ARGB). Returns 0 and sets *decoder, or a negative KYRN_CODEC_ERROR_*
 * and sets *decoder to null. */
KYRN_API int kyrn_codec_create(kyrn_codec **decoder, const kyrn_codec_params *input,
                               const kyrn_codec_params *output, int *decoded_size);

/* Decodes one encoded frame of `length` bytes into `output` (room for `capacity` bytes) and
 * sets *output_length to the bytes written. Returns 0 on success (audio may write 0 bytes
 * while the decoder fills up; video always writes one whole picture), or a negative
 * KYRN_CODEC_ERROR_* with *output_length 0 when the frame cannot be decoded; the decoder stays
 * usable for the next frame. Never writes past output + capacity. */
KYRN_API int kyrn_codec_convert(kyrn_codec *decoder, const uint8_t *frame, int length,
                                uint8_t *output, int capacity, int *output_length);

/* Video decoders: the pictures from the next frame on are width x height pixels (1 to
 * KYRN_CODEC_MAX_DIMENSION each; 0 for both: the input's size), in the output format chosen at
 * creation, scaled in the same pass that converts them. *decoded_size receives the bytes one
 * such picture needs. Returns 0, or KYRN_CODEC_ERROR_ARGUMENT (a null pointer, an audio
 * decoder), _SIZE or _MEMORY with *decoded_size 0 and the output size as it was. */
KYRN_API int kyrn_codec_set_output_size(kyrn_codec *decoder, int width, int height,
                                        int *decoded_size);

/* Frees the decoder. Null does nothing. */
KYRN_API void kyrn_codec_destroy(kyrn_codec *decoder);
