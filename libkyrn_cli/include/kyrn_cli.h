#pragma once
/* libkyrn_cli: the client side of the Velmora streaming protocol.
 *
 * One kyrn_cli stands for one client of one server. It owns a command connection (greeting,
 * authentication, commands, leave) and up to three channels, each on a connection of its own
 * to the same host and port: video, audio and data. A channel is opened on the caller's thread;
 * after that a thread of the library reads its frames, decodes video and audio through
 * libkyrn_codec and hands every result to the caller's callback on that thread.
 *
 * Calling order: kyrn_cli_init; kyrn_cli_connect; kyrn_cli_authenticate_pass or
 * kyrn_cli_authenticate_userpass when the server asks for it; channels and commands in any
 * order; kyrn_cli_disconnect; once the disconnect callback has run, connect again or
 * kyrn_cli_uninit.
 *
 * The end of a session: whatever closes the command connection (leave, a failed channel, a
 * request that could not be sent whole or got no answer, a failed keep-alive) makes every channel thread end at its next
 * check; the last one to end frees the decoders and buffers and calls the disconnect callback,
 * exactly once per session, with the command lock held.
 *
 * Every connection uses receive and send time-outs of 3000 ms and is made to a dotted IPv4
 * address. Every answer the library waits for must arrive whole within its time-out: a server
 * that sends slowly, a byte at a time, holds no caller longer than one that does not answer. Results are int codes: 0 success, negative kyrn_cli_error values. */

#include "kyrn_blob.h"
#include "kyrn_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kyrn_cli kyrn_cli;

#define KYRN_PROTOCOL_VERSION 2

/* Request types: the first byte of every request frame. */
enum kyrn_request_type {
  KYRN_REQUEST_GREETING = 0,
  KYRN_REQUEST_PASSWORD = 1,
  KYRN_REQUEST_USERPASS = 2,
  KYRN_REQUEST_LEAVE = 4,
  KYRN_REQUEST_EXECUTE = 5,
  KYRN_REQUEST_INFORM = 6,
  KYRN_REQUEST_VIDEO = 7,
  KYRN_REQUEST_DATA = 8,
  KYRN_REQUEST_AUDIO = 9
};

/* Status byte of the greeting and channel answers: 0x00 to KYRN_STATUS_SUCCESS_MAX succeed,
 * 0x80 to 0x87 are the named errors below, every other value is an unnamed error. */
#define KYRN_STATUS_SUCCESS_MAX 0x4F

enum kyrn_greeting_status {
  KYRN_GREETING_COMMAND_UNREADABLE = 0x80,
  KYRN_GREETING_COMMAND_UNSUPPORTED = 0x81,
  KYRN_GREETING_VERSION_UNREADABLE = 0x82,
  KYRN_GREETING_VERSION_MISMATCH = 0x83,
  KYRN_GREETING_PROPERTIES_UNREADABLE = 0x84,
  KYRN_GREETING_REFUSED = 0x85,
  KYRN_GREETING_TOO_MANY_USERS = 0x86
};

enum kyrn_stream_status {
  KYRN_STREAM_COMMAND_UNREADABLE = 0x80,
  KYRN_STREAM_COMMAND_UNSUPPORTED = 0x81,
  KYRN_STREAM_CLIENT_ID_UNREADABLE = 0x82,
  KYRN_STREAM_UNKNOWN_CLIENT_ID = 0x83,
  KYRN_STREAM_NOT_CONNECTED = 0x84,
  KYRN_STREAM_NOT_AUTHENTICATED = 0x85,
  KYRN_STREAM_NOT_PROVIDED = 0x86,
  KYRN_STREAM_UNAVAILABLE = 0x87
};

/* Status of an execute answer. */
enum kyrn_command_status {
  KYRN_STATUS_OK = 0,      /* the command's result fields follow */
  KYRN_STATUS_PROGRESS = 1 /* a float progress follows; another answer comes */
};

/* Authentication the server asks for after the greeting. */
typedef enum kyrn_auth_type {
  KYRN_AUTH_NONE = 0,
  KYRN_AUTH_PASSWORD = 1, /* kyrn_cli_authenticate_pass */
  KYRN_AUTH_USERPASS = 2  /* kyrn_cli_authenticate_userpass */
} kyrn_auth_type;

/* Results of the library. */
typedef enum kyrn_cli_error {
  KYRN_CLI_OK = 0,
  KYRN_CLI_BUSY = -1,                   /* non-blocking command, another exchange holds the lock */
  KYRN_CLI_SEND_FAILED = -2,            /* a request cannot be sent; status 0x80 (0x82, 0x84) */
  KYRN_CLI_NO_RESPONSE = -3,            /* no answer frame could be read */
  KYRN_CLI_FAILED = -4,                 /* allocation, refused, malformed or error answer */
  KYRN_CLI_CONNECT_FAILED = -5,         /* the TCP connection failed */
  KYRN_CLI_VERSION_MISMATCH = -6,       /* greeting status 0x83 */
  KYRN_CLI_REFUSED = -8,                /* greeting status 0x85 */
  KYRN_CLI_UNAVAILABLE = -9,            /* greeting status 0x86, channel status 0x87 */
  KYRN_CLI_BAD_STREAM_PARAMS = -10,     /* stream parameters missing or out of range */
  KYRN_CLI_NO_CALLBACK = -11,           /* the channel's required callback is null */
  KYRN_CLI_CLIENT_ID_UNREADABLE = -12,  /* channel status 0x82 */
  KYRN_CLI_BAD_AUTH_TYPE = -13,         /* authentication type other than 0, 1, 2 */
  KYRN_CLI_UNKNOWN_CLIENT_ID = -14,     /* channel status 0x83 */
  KYRN_CLI_NO_VIDEO_STREAM = -15,       /* video channel status 0x86 */
  KYRN_CLI_NO_AUDIO_STREAM = -16,       /* audio channel status 0x86 */
  KYRN_CLI_NO_DATA_STREAM = -17,        /* data channel status 0x86 */
  KYRN_CLI_VIDEO_DECODER_FAILED = -18,  /* the video decoder cannot be created */
  KYRN_CLI_AUDIO_DECODER_FAILED = -19,  /* the audio decoder cannot be created */
  KYRN_CLI_NOT_CONNECTED = -20,         /* command connection closed or no client ID; 0x84, 0x85 */
  KYRN_CLI_TCP_UNAVAILABLE = -22,       /* init before kyrn_tcp_init */
  /* Reasons kyrn_cli_connect_failure gives for a failed connect, besides its results: */
  KYRN_CLI_TIMED_OUT = -23,             /* nothing answered in time: the connection was not
                                           accepted, or the greeting not answered (whole), in
                                           time */
  KYRN_CLI_NOT_A_SERVER = -24,          /* what answered is no server of this protocol: an
                                           answer over the command connection's cap, or one
                                           without the fields of a greeting's answer */
  KYRN_CLI_ABORTED = -25                /* kyrn_cli_abort ended the connect (also a result) */
} kyrn_cli_error;

/* The largest frame the command connection accepts: the largest answer a client of this
 * library takes, the session's script package as sent (a package whose compressed answer does
 * not fit is refused, like one over 256 MiB unpacked). A longer frame ends the session (or the
 * connect: -3, for the reason -24). */
#define KYRN_CLI_MAX_ANSWER_SIZE (256u * 1024u * 1024u)

/* Called once per session when it has ended, on the thread that ended it, with the command
 * lock held: it must not wait for a thread that sends commands; it may call kyrn_cli_get_data.*/
typedef void (*kyrn_cli_disconnect_cb)(kyrn_cli* client);

/* Optional; called once inside kyrn_cli_receive_video on the caller's thread with the stream's
 * size and the output format (default 1, I420); may change the three values. Output format 2
 * gives width x height native-endian 0xAARRGGBB pixels. */
typedef void (*kyrn_cli_video_format_cb)(kyrn_cli* client, uint16_t* width, uint16_t* height,
                                         uint8_t* output_format, void* user_data);
/* On the video thread after every frame that decodes. The buffer belongs to the library and
 * is overwritten by the next frame. */
typedef void (*kyrn_cli_video_frame_cb)(kyrn_cli* client, void* frame, int size,
                                        void* user_data);
/* As kyrn_cli_video_frame_cb, with the picture's width and height in pixels (the size the
 * format callback chose, or the one kyrn_cli_set_video_output_size asked for). */
typedef void (*kyrn_cli_video_sized_frame_cb)(kyrn_cli* client, void* frame, int size, int width,
                                              int height, void* user_data);
/* Optional; called once inside kyrn_cli_receive_audio on the caller's thread (default output
 * format 0x41, PCM). */
typedef void (*kyrn_cli_audio_format_cb)(kyrn_cli* client, uint32_t* sample_rate,
                                         uint8_t* channels, uint8_t* output_format,
                                         void* user_data);
/* On the audio thread after every frame that decodes to a non-empty output. */
typedef void (*kyrn_cli_audio_frame_cb)(kyrn_cli* client, void* samples, int size,
                                        void* user_data);
/* On the data thread once per data message. The blob wraps the thread's own buffer: valid
 * during the call only, read it, neither write to it nor free it. */
typedef void (*kyrn_cli_data_cb)(kyrn_cli* client, kyrn_blob* message, void* user_data);

/* A new client; *error 0. Null with *error -4 (no memory) or -22 (TCP layer not started). */
KYRN_API kyrn_cli* kyrn_cli_init(int* error, void* user_data);
/* Frees the client. Call it after the session has ended; it waits for the channel threads
 * (a session still running is ended first). Every connection it frees is closed and
 * unregistered from the keep-alive first, whatever its state. Null is ignored. */
KYRN_API void kyrn_cli_uninit(kyrn_cli* client);
/* Opens the command connection and greets the server. *auth_type (may be null) receives the
 * authentication the server asks for. device_properties (may be null) stays the caller's.
 * The greeting's answer must arrive whole within the per-answer time-out (3000 ms).
 * 0; -5 (the TCP connection failed), -2 (the greeting could not be sent), -3 (no answer could
 * be read), the greeting's results -4, -6, -8, -9, -13, and -25 after kyrn_cli_abort.
 * kyrn_cli_connect_failure tells why a failed connect failed. */
KYRN_API int kyrn_cli_connect(kyrn_cli* client, const char* host, int port, int* auth_type,
                              kyrn_cli_disconnect_cb disconnect_cb, kyrn_blob* device_properties);
/* Why the last kyrn_cli_connect of this client failed, as far as the library could tell:
 * -5 (the server refused the connection, or it could not be made at all), -23 (nothing
 * answered in time), -24 (what answered is no server of this protocol), -25 (aborted), else
 * the connect's own result (-3 alone: the connection ended without any answer). 0 after a
 * connect that succeeded, and before the first; 0 for null. When the greeting's time-out
 * passes without a byte of answer, the connect tells the peer that nothing more comes (it
 * shuts its sending side) and gives it a moment, so that a server of another protocol that
 * waits for the end of a request of its own answers, and is told from a silent one. */
KYRN_API int kyrn_cli_connect_failure(kyrn_cli* client);
/* 0 accepted; -20, -2 and -3 (the session is ended), -4. A rejected password leaves the session
 * open. */
KYRN_API int kyrn_cli_authenticate_pass(kyrn_cli* client, const char* password);
KYRN_API int kyrn_cli_authenticate_userpass(kyrn_cli* client, const char* username,
                                            const char* password);

/* Open a channel and start its thread. Video: 0; -11, -5, -2, -3, -4, -9, -10, -12, -14, -15,
 * -18, -20. Audio: the same with -16 and -19. Data: 0; -11, -5, -2, -3, -4, -9, -12, -14, -17,
 * -20. A failed open leaves the session and the other channels running. */
KYRN_API int kyrn_cli_receive_video(kyrn_cli* client, kyrn_cli_video_frame_cb frame_cb,
                                    kyrn_cli_video_format_cb format_cb, void* user_data);
/* As kyrn_cli_receive_video, the frames handed over with their size. */
KYRN_API int kyrn_cli_receive_video_sized(kyrn_cli* client, kyrn_cli_video_sized_frame_cb frame_cb,
                                          kyrn_cli_video_format_cb format_cb, void* user_data);
/* Any thread, without the command lock: the video pictures are to be width x height pixels (1
 * to KYRN_CODEC_MAX_DIMENSION each; 0 for both: the size the format callback chose), scaled by
 * the decoder in the pass that converts them. The video thread takes the request before its
 * next frame; it holds for the client's later video channels too. A size the decoder cannot
 * give leaves the pictures as they were. 0; -4 (null client, size out of range). */
KYRN_API int kyrn_cli_set_video_output_size(kyrn_cli* client, int width, int height);
KYRN_API int kyrn_cli_receive_audio(kyrn_cli* client, kyrn_cli_audio_frame_cb frame_cb,
                                    kyrn_cli_audio_format_cb format_cb, void* user_data);
KYRN_API int kyrn_cli_receive_data(kyrn_cli* client, kyrn_cli_data_cb data_cb,
                                   void* user_data);

/* A new command blob (type byte 0 and the client ID); the caller appends its payload and frees
 * it with kyrn_blob_destroy. 0; -20 before the first greeting; -4. */
KYRN_API int kyrn_cli_create_command(kyrn_cli* client, kyrn_blob** command);
/* Sends the command (type 5) and waits for its answer; progress answers are skipped. Each answer
 * must start within the per-answer time-out (3000 ms) and the whole execute, the bytes of every
 * answer included, end within three times that (9000 ms) from its request, whatever progress
 * arrives and however slowly the server sends; past either it gives -3. 0 and a
 * new *result positioned after the status byte (free it with kyrn_blob_destroy); -1 (busy,
 * non_blocking 1), -20, -2 (the request could not be sent whole: the session is ended), -3 (no
 * answer: the session is ended, since a late answer could not be told from the next command's),
 * -4 (error status, *result null). A command that finds the command connection closed (a failed
 * keep-alive closes it) gives -20 and ends the session too, so the disconnect callback runs. */
KYRN_API int kyrn_cli_send_command_execute(kyrn_cli* client, kyrn_blob* command,
                                           kyrn_blob** result, int non_blocking);
/* As kyrn_cli_send_command_execute, but the whole call, its wait for the command lock included,
 * ends within time_limit_ms when that is sooner than the usual bound (a caller with less time
 * left than that). A blocking call that does not get the lock in that time gives -1. */
KYRN_API int kyrn_cli_send_command_execute_within(kyrn_cli* client, kyrn_blob* command,
                                                  kyrn_blob** result, int non_blocking,
                                                  int time_limit_ms);
/* Sends the command (type 6); no answer. 0; -1, -20, -2 (the session is ended as above). */
KYRN_API int kyrn_cli_send_command_inform(kyrn_cli* client, kyrn_blob* command,
                                          int non_blocking);

/* Sends the leave request and ends the session (the disconnect callback runs once, on this
 * thread when no channel is open, else on the last channel thread). */
KYRN_API void kyrn_cli_disconnect(kyrn_cli* client);
/* The same, without waiting for the server's answer to the leave request: the session ends as
 * soon as the request is sent (for a program that is ending). */
KYRN_API void kyrn_cli_disconnect_unanswered(kyrn_cli* client);
/* abort 1, from any thread and without the command lock: ends what the client waits for on the
 * command connection. A running connect (-25), authentication or execute returns at once (an
 * execute -3, its session ended as on a missing answer), channel threads end with the session,
 * and every connect fails at once (-25) until abort 0 is given. The call itself never waits for the
 * network. Null is ignored. */
KYRN_API void kyrn_cli_abort(kyrn_cli* client, int abort);
/* The user data given to kyrn_cli_init. */
KYRN_API void* kyrn_cli_get_data(kyrn_cli* client);

#ifdef __cplusplus
}
#endif
