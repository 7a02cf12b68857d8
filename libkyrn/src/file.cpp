// Small file helpers: write a buffer to a file, delete, test for existence and extension.

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "kyrn_file.h"
#include "regular_file.h"

namespace {

constexpr int k_writeChunkSize = 65535;

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool write_in_chunks(FILE* file, const unsigned char* bytes, int length)
{
    int written = 0;
    while (written < length) {
        const int chunk = length - written < k_writeChunkSize ? length - written : k_writeChunkSize;
        if (std::fwrite(bytes + written, 1, static_cast<size_t>(chunk), file) != static_cast<size_t>(chunk))
            return false;
        written += chunk;
    }
    return true;
}

} // namespace

KYRN_API int create_file(const char* path, const void* data, int length)
{
    if (path == nullptr || (data == nullptr && length > 0))
        return -1;
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return -1;
    // A short write (full disk, quota) is a failure too, not a silently truncated file.
    const bool written = length <= 0 || write_in_chunks(file, static_cast<const unsigned char*>(data), length);
    const bool closed = std::fclose(file) == 0;
    return written && closed ? 0 : -1;
}

KYRN_API int delete_file(const char* path)
{
    if (path == nullptr)
        return -1;
    return ::unlink(path) == 0 ? 0 : -1;
}

KYRN_API int file_exists(const char* path)
{
    if (path == nullptr)
        return 0;
    // Only a regular file counts: not a folder, a FIFO or a device.
    const int fd = kyrn::file::open_regular_file(path);
    if (fd < 0)
        return 0;
    ::close(fd);
    return 1;
}

KYRN_API int check_extension(const char* name, const char* extension)
{
    if (name == nullptr || extension == nullptr)
        return -1;
    const size_t name_length = std::strlen(name);
    const size_t extension_length = std::strlen(extension);
    if (name_length == 0 || extension_length == 0)
        return -2;
    if (extension_length > name_length)
        return -3;
    const char* name_tail = name + (name_length - extension_length);
    for (size_t i = 0; i < extension_length; ++i) {
        if (ascii_lower(name_tail[i]) != ascii_lower(extension[i]))
            return -3;
    }
    return 0;
}
