// The run-time binding against stand-in libraries: the order of the loaders, the messages for
// a missing library and a missing name, and what stays bound after a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "binding/KyrnLibraries.h"

namespace fs = std::filesystem;
namespace velmora {

namespace {

const std::vector<std::string> kFiles = {"libkyrn.so",     "libkyrn_conf.so", "libkyrn_playlist.so",
                                         "libkyrn_audio.so", "libkyrn_tcp.so", "libkyrn_cli.so",
                                         "libkyrn_archive.so", "libkyrn_graphics.so"};

// A library folder made of links to the stand-ins: every complete one, minus `missing`, with
// `replacements` (file name -> folder of a damaged stand-in) in place of complete ones.
class StubFolder {
 public:
  StubFolder(const std::string& missing, const std::vector<std::pair<std::string, std::string>>& replacements) {
    // A new folder each time: a library stays loaded under its path once opened.
    static int folders = 0;
    m_path = fs::temp_directory_path() /
             ("velmora-stubs-" + std::to_string(::getpid()) + "-" + std::to_string(++folders));
    fs::remove_all(m_path);
    fs::create_directories(m_path);
    for (const std::string& file : kFiles) {
      if (file == missing) continue;
      fs::path source = fs::path(VELMORA_STUB_DIR) / "complete" / file;
      for (const auto& [name, folder] : replacements) {
        if (name == file) source = fs::path(VELMORA_STUB_DIR) / folder / file;
      }
      fs::create_symlink(source, m_path / file);
    }
    UnloadKyrnLibraries();  // libraries bound before are opened again from this folder
    SetKyrnLibraryFolder(m_path.string());
  }
  ~StubFolder() {
    UnloadKyrnLibraries();
    SetKyrnLibraryFolder("");
    fs::remove_all(m_path);
  }

 private:
  fs::path m_path;
};

// The message of the exception LoadKyrnLibraries throws, empty when it succeeds.
std::string LoadMessage() {
  try {
    LoadKyrnLibraries();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

struct MissingLibraryCase {
  const char* file;
  const char* message;
};

}  // namespace

TEST(KyrnLibraries, EveryLibraryPresentBindsEveryTable) {
  StubFolder folder("", {});
  EXPECT_EQ(LoadMessage(), "");
  EXPECT_NE(kyrn_api.kyrn_free, nullptr);
  EXPECT_NE(kyrn_conf_api.kyrn_conf_get_tag_value, nullptr);
  EXPECT_NE(kyrn_playlist_api.kyrn_serverlist_get_item, nullptr);
  EXPECT_NE(kyrn_audio_api.kyrn_audio_play_add_data, nullptr);
  EXPECT_NE(kyrn_tcp_api.kyrn_tcp_uninit, nullptr);
  EXPECT_NE(kyrn_cli_api.kyrn_cli_get_data, nullptr);
  EXPECT_NE(kyrn_archive_api.kyrn_archive_file_to_blob, nullptr);
  EXPECT_NE(kyrn_graphics_api.kyrn_graphics_object_highlight, nullptr);
  UnloadKyrnLibraries();
  EXPECT_EQ(kyrn_cli_api.kyrn_cli_get_data, nullptr);
}

TEST(KyrnLibraries, AMissingLibraryIsNamedByItsOwnWordAndStopsTheLoadersAfterIt) {
  const MissingLibraryCase cases[] = {
      {"libkyrn.so", "Impossible to load the kyrn library."},
      {"libkyrn_conf.so", "Impossible to load the kyrn_conf library."},
      {"libkyrn_playlist.so", "Impossible to load the kyrn_playlist library."},
      {"libkyrn_audio.so", "Impossible to load the kyrn_audio library."},
      {"libkyrn_tcp.so", "Impossible to load the kyrn_tcp library."},
      {"libkyrn_cli.so", "Impossible to load the kyrn_cli library."},
      {"libkyrn_archive.so", "Impossible to load the kyrn_archive library."},
      {"libkyrn_graphics.so", "Impossible to load the kyrn_graphics library."},
  };
  for (const MissingLibraryCase& row : cases) {
    SCOPED_TRACE(row.file);
    StubFolder folder(row.file, {});
    EXPECT_EQ(LoadMessage(), row.message);
  }
}

// The binding in two parts, the session's libraries on a thread of their own: a missing one of
// them is reported by Wait with the message LoadKyrnLibraries gives, the window's libraries
// stay bound, and with every library present Wait returns with the session's tables bound.
TEST(KyrnLibraries, TheSessionLibrariesBoundOnTheirOwnThreadReportAMissingOneAtTheWait) {
  const MissingLibraryCase cases[] = {
      {"libkyrn_audio.so", "Impossible to load the kyrn_audio library."},
      {"libkyrn_cli.so", "Impossible to load the kyrn_cli library."},
      {"libkyrn_graphics.so", "Impossible to load the kyrn_graphics library."},
      {"", ""},
  };
  for (const MissingLibraryCase& row : cases) {
    SCOPED_TRACE(row.file);
    StubFolder folder(row.file, {});
    LoadWindowKyrnLibraries();
    std::string message;
    try {
      TSessionLibrariesLoad load;
      load.Wait();
    } catch (const std::exception& error) {
      message = error.what();
    }
    EXPECT_EQ(message, row.message);
    EXPECT_NE(kyrn_playlist_api.kyrn_playlist_create_list, nullptr);
    EXPECT_EQ(kyrn_graphics_api.kyrn_graphics_new != nullptr, std::string(row.file).empty());
  }
}

TEST(KyrnLibraries, TheLibrariesBeforeAMissingOneStayBoundAndNoneAfterItIsLoaded) {
  StubFolder folder("libkyrn_conf.so", {});
  EXPECT_EQ(LoadMessage(), "Impossible to load the kyrn_conf library.");
  EXPECT_NE(kyrn_api.kyrn_blob_create, nullptr);
  EXPECT_NE(kyrn_api.kyrn_free, nullptr);
  EXPECT_EQ(kyrn_conf_api.kyrn_conf_load, nullptr);
  EXPECT_EQ(kyrn_playlist_api.kyrn_playlist_create_list, nullptr);
  EXPECT_EQ(kyrn_graphics_api.kyrn_graphics_new, nullptr);
}

TEST(KyrnLibraries, AMissingNameIsReportedAfterEveryNameWasLookedUp) {
  StubFolder folder("", {{"libkyrn_cli.so", "cli_without_get_data"}});
  EXPECT_EQ(LoadMessage(), "Function kyrn_cli_get_data not found in libkyrn_cli.so");
  EXPECT_NE(kyrn_cli_api.kyrn_cli_disconnect, nullptr);  // looked up before the check
  EXPECT_EQ(kyrn_archive_api.kyrn_archive_blob_compress, nullptr);
}

TEST(KyrnLibraries, OfTwoMissingNamesTheEarlierInTheListIsReported) {
  StubFolder folder("", {{"libkyrn_cli.so", "cli_without_two"}});
  EXPECT_EQ(LoadMessage(), "Function kyrn_cli_connect not found in libkyrn_cli.so");
  EXPECT_NE(kyrn_cli_api.kyrn_cli_authenticate_pass, nullptr);  // the names behind it were looked up
}

// A library without the entries the client can do without loads, and leaves them empty.
TEST(KyrnLibraries, AnOptionalEntryIsBoundWhereTheLibraryHasIt) {
  const std::pair<const char*, bool> cases[] = {{"complete", false}, {"cli_with_optional", true}};
  for (const auto& [stubs, present] : cases) {
    SCOPED_TRACE(stubs);
    StubFolder folder("", {{"libkyrn_cli.so", stubs}});
    EXPECT_EQ(LoadMessage(), "");
    EXPECT_NE(kyrn_cli_api.kyrn_cli_connect, nullptr);
    EXPECT_EQ(kyrn_cli_api.kyrn_cli_connect_failure != nullptr, present);
  }
  EXPECT_EQ(kyrn_cli_api.kyrn_cli_connect_failure, nullptr);  // unloaded
}

TEST(KyrnLibraries, TheGraphicsTableIsCheckedThoughTheClientNeverCallsIt) {
  StubFolder folder("", {{"libkyrn_graphics.so", "graphics_without_last"}});
  EXPECT_EQ(LoadMessage(), "Function kyrn_graphics_object_highlight not found in libkyrn_graphics.so");
}

}  // namespace velmora
