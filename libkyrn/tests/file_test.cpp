// Tests of the file helpers and of the application-data folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "kyrn_blob.h"
#include "kyrn_file.h"
#include "kyrn_string.h"

namespace fs = std::filesystem;

namespace {

// A fresh temporary folder, removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "kyrn-file-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(m_path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Sets an environment variable for one scope and restores the earlier value after it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

std::vector<char> read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_folder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// get_user_folder as a std::string, checking the buffer's size and terminator on the way.
std::string user_folder(const char* relative)
{
    char* buffer = get_user_folder(relative);
    EXPECT_NE(buffer, nullptr);
    if (buffer == nullptr)
        return {};
    EXPECT_EQ(buffer[KYRN_USER_FOLDER_SIZE - 1], '\0'); // the whole buffer is ours to read
    std::string text = buffer;
    kyrn_free(buffer);
    return text;
}

} // namespace

TEST(CheckExtension, Table)
{
    struct Case {
        const char* name;
        const char* extension;
        int expected;
    };
    const Case cases[] = {
        {"photo.PNG", ".png", 0},
        {"photo.png", ".PNG", 0},
        {"photo.png", "png", 0},
        {"photo.png", "photo.png", 0},
        {"photo.png", ".jpg", -3},
        {"png", ".png", -3},
        {"photo.png", ".pn", -3},
        {"", ".png", -2},
        {"photo.png", "", -2},
        {"photo.png", nullptr, -1},
        {nullptr, ".png", -1},
        {nullptr, "", -1},
        {"caf\xc3\xa9.TXT", "\xc3\xa9.txt", 0},
        {"a@", "`", -3}, // neighbours of the letter ranges do not fold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " / " + (c.extension ? c.extension : "(null)"));
        EXPECT_EQ(check_extension(c.name, c.extension), c.expected);
    }
}

class CreateFileLength : public ::testing::TestWithParam<int> {};

TEST_P(CreateFileLength, WritesExactlyTheBytes)
{
    TempFolder folder;
    const int length = GetParam();
    std::vector<char> data(length > 0 ? static_cast<size_t>(length) : 1);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 31 + 7);
    const std::string path = folder / "out.bin";
    ASSERT_EQ(create_file(path.c_str(), data.data(), length), 0);
    const std::vector<char> written = read_all(path);
    const size_t expected = length > 0 ? static_cast<size_t>(length) : 0;
    ASSERT_EQ(written.size(), expected);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
}

// Around the 65,535-byte chunk: one chunk, one chunk and one byte, several chunks.
INSTANTIATE_TEST_SUITE_P(Chunks, CreateFileLength, ::testing::Values(-5, 0, 1, 65534, 65535, 65536, 200000));

TEST(CreateFile, TruncatesAnExistingFile)
{
    TempFolder folder;
    const std::string path = folder / "out.bin";
    ASSERT_EQ(create_file(path.c_str(), "0123456789", 10), 0);
    ASSERT_EQ(create_file(path.c_str(), "ab", 2), 0);
    EXPECT_EQ(read_all(path), (std::vector<char>{'a', 'b'}));
}

TEST(CreateFile, Failures)
{
    TempFolder folder;
    EXPECT_EQ(create_file((folder / "missing/out.bin").c_str(), "x", 1), -1);
    EXPECT_EQ(create_file(folder.path().c_str(), "x", 1), -1); // a folder
    EXPECT_EQ(create_file(nullptr, "x", 1), -1);
    EXPECT_EQ(create_file((folder / "null.bin").c_str(), nullptr, 4), -1);
    EXPECT_EQ(create_file((folder / "null-empty.bin").c_str(), nullptr, 0), 0);
    if (access("/dev/full", W_OK) == 0) { // a full disk is reported, not hidden
        EXPECT_EQ(create_file("/dev/full", "x", 1), -1);
    }
}

TEST(FileExistsAndDelete, Lifecycle)
{
    TempFolder folder;
    const std::string path = folder / "item.png";
    EXPECT_EQ(file_exists(path.c_str()), 0);
    EXPECT_EQ(delete_file(path.c_str()), -1);
    ASSERT_EQ(create_file(path.c_str(), "", 0), 0);
    EXPECT_EQ(file_exists(path.c_str()), 1);
    EXPECT_EQ(delete_file(path.c_str()), 0);
    EXPECT_EQ(file_exists(path.c_str()), 0);
    EXPECT_EQ(delete_file(path.c_str()), -1);

    EXPECT_EQ(file_exists(folder.path().c_str()), 0);  // a folder is not a file
    EXPECT_EQ(delete_file(folder.path().c_str()), -1); // nor deleted as one
    EXPECT_TRUE(is_folder(folder.path()));
    EXPECT_EQ(file_exists(nullptr), 0);
    EXPECT_EQ(delete_file(nullptr), -1);
}

// Runs call on a thread of its own and gives its result, or nullopt when it waited on the FIFO:
// an open of a FIFO waits for its other end for good, so a call that has not come back within a
// hang guard far above any load waits there, and opening the other end then releases it.
std::optional<int> result_without_waiting(const std::function<int()>& call, const std::string& fifo)
{
    std::future<int> result = std::async(std::launch::async, call);
    if (result.wait_for(std::chrono::seconds(60)) == std::future_status::ready)
        return result.get();
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0)
        ::close(writer);
    result.wait();
    return std::nullopt;
}

// A FIFO opened for reading waits for a writer; a device is no file either. Both helpers that
// read a file refuse them at once.
TEST(SpecialFiles, AreRefusedWithoutWaiting)
{
    TempFolder folder;
    const std::string fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    kyrn_blob* blob = nullptr;
    ASSERT_EQ(kyrn_blob_create(&blob), 0);
    ASSERT_EQ(kyrn_blob_write_uint8(blob, 7), 0);

    struct Case {
        const char* name;
        std::function<int(const char*)> call;
        int refused;
    };
    const Case cases[] = {
        {"file_exists", [](const char* path) { return file_exists(path); }, 0},
        {"kyrn_blob_write_file", [blob](const char* path) { return kyrn_blob_write_file(blob, path); }, -2},
    };
    for (const Case& test : cases) {
        for (const std::string& path : {fifo, std::string("/dev/null")}) {
            SCOPED_TRACE(std::string(test.name) + " " + path);
            const std::optional<int> result = result_without_waiting([&] { return test.call(path.c_str()); }, fifo);
            ASSERT_TRUE(result.has_value()) << "waited on the FIFO";
            EXPECT_EQ(*result, test.refused);
        }
    }
    EXPECT_EQ(kyrn_blob_get_size(blob), 1); // the refusals left the blob alone
    kyrn_blob_destroy(blob);
}

class UserFolder : public ::testing::Test {
protected:
    TempFolder m_home;
    ScopedEnv m_xdg{"XDG_DATA_HOME", m_home.path().c_str()};
};

TEST_F(UserFolder, JoinsAndCreatesComponents)
{
    struct Case {
        const char* relative;
        const char* expected_suffix;
    };
    const Case cases[] = {
        {nullptr, ""},
        {"", ""},
        {"/\\//", ""},
        {"Tools\\Cache/", "/Tools/Cache"},
        {"//Velmora\\\\kyrn 6.1//logs", "/Velmora/kyrn 6.1/logs"},
        {"single", "/single"},
        {"a/./b", "/a/./b"},
        {"..hidden/x..", "/..hidden/x.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative ? c.relative : "(null)");
        const std::string folder = user_folder(c.relative);
        EXPECT_EQ(folder, m_home.path() + c.expected_suffix);
        EXPECT_TRUE(is_folder(folder));
    }
    EXPECT_TRUE(is_folder(m_home / "Tools"));
    EXPECT_TRUE(is_folder(m_home / "Velmora/kyrn 6.1"));
}

TEST_F(UserFolder, RefusesParentComponents)
{
    for (const char* relative : {"..", "../escape", "a/../../escape", "a\\..\\b", "a/b/.."}) {
        SCOPED_TRACE(relative);
        EXPECT_EQ(user_folder(relative), m_home.path());
    }
    EXPECT_FALSE(fs::exists(m_home / "a"));
    EXPECT_FALSE(fs::exists(fs::path(m_home.path()).parent_path() / "escape"));
}

TEST_F(UserFolder, StopsAtTheLastComponentThatFits)
{
    const size_t room = KYRN_USER_FOLDER_SIZE - 1 - m_home.path().size();
    ASSERT_GT(room, 40u);
    // "/first" then a component that fills exactly the rest, then one more that does not fit.
    const std::string first = "first";
    const std::string filler(room - first.size() - 2, 'f');
    const std::string exact = first + "/" + filler;
    EXPECT_EQ(user_folder(exact.c_str()).size(), KYRN_USER_FOLDER_SIZE - 1);
    EXPECT_EQ(user_folder((exact + "/more").c_str()), m_home / exact);
    EXPECT_FALSE(fs::exists(m_home / (exact + "/more")));

    const std::string too_long_first(300, 'x');
    EXPECT_EQ(user_folder((too_long_first + "/b").c_str()), m_home.path());
    EXPECT_FALSE(fs::exists(m_home / "b"));
}

TEST_F(UserFolder, CreatesAMissingDataHome)
{
    const std::string base = m_home / "not/yet/there";
    ScopedEnv xdg("XDG_DATA_HOME", base.c_str());
    EXPECT_EQ(user_folder("app"), base + "/app");
    EXPECT_TRUE(is_folder(base + "/app"));
}

TEST_F(UserFolder, FallsBackToHomeWithoutAnAbsoluteDataHome)
{
    ScopedEnv home("HOME", m_home.path().c_str());
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/share"}) {
        SCOPED_TRACE(xdg ? xdg : "(unset)");
        ScopedEnv data_home("XDG_DATA_HOME", xdg);
        EXPECT_EQ(user_folder("app"), m_home / ".local/share/app");
    }
    EXPECT_TRUE(is_folder(m_home / ".local/share/app"));
}
