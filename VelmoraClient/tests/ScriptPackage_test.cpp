// The session's script package: the download against the test server (the sample session, the
// debug byte, the constants, hostile packages refused whole with nothing written outside the
// session folder), the resource tree's limits, and the sample session's script built with the
// client's registrations.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <kyrn_toolkit/ControlView.h>
#include <kyrn_toolkit/TextControl.h>

#include <KyrnScriptGUI.h>
#include <KyrnScriptGUIControls.h>
#include <KyrnVideoDisplay.h>

#include "ClientFixture.h"
#include "ProjectFixture.h"
#include "ScriptHost.h"
#include "TestFiles.h"
#include "binding/Kyrn_archive.h"
#include "connection/ScriptPackage.h"
#include "streams/Streamsunit.h"
#include "utils/AppFolders.h"
#include "utils/SessionFolders.h"
#include "CasePrinting.h"

namespace velmora {

namespace {

const QString kSamplePackage = QStringLiteral(VELMORA_TESTSERVER_SOURCE_DIR "/sample_session");
const QString kBrokenPackage = QStringLiteral(VELMORA_TESTSERVER_SOURCE_DIR "/tests/broken_session");
// Where the hostile package "absolute-name" aims.
const QString kAbsoluteTarget = QStringLiteral("/tmp/velmora-hostile-absolute.txt");

// <appdata> in a temporary home of its own: XDG_DATA_HOME is <home>/data.
class TemporaryAppData {
 public:
  // m_home is declared first, so the temporary home exists before the body runs. m_hadPrevious is
  // kept apart from m_previous because qgetenv returns an empty array both when the variable is
  // unset and when it is set to empty, and the destructor must tell these apart.
  TemporaryAppData() : m_previous(qgetenv("XDG_DATA_HOME")), m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
    // Only the variable is set here; the data folder itself is not created, and the fixture's
    // SetUp makes the Scripts folder under it.
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
  }
  ~TemporaryAppData() {
    if (m_hadPrevious) {
      qputenv("XDG_DATA_HOME", m_previous);
    } else {
      qunsetenv("XDG_DATA_HOME");
    }
  }
  TemporaryAppData(const TemporaryAppData&) = delete;
  TemporaryAppData& operator=(const TemporaryAppData&) = delete;

  // Every entry under the home (the data folder's parent), with the size of each file.
  QStringList Snapshot() const {
    QStringList entries;
    QDirIterator it(m_home.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      // Each entry is the path relative to the home, keeping its leading slash. A file gets a
      // space and its size, and a folder gets a trailing slash, so a 12-byte file
      // <home>/data/x.txt shows as "/data/x.txt 12". A changed size therefore counts as a
      // difference too.
      entries << it.filePath().mid(m_home.path().size()) + (it.fileInfo().isFile() ? QString(" %1").arg(it.fileInfo().size()) : "/");
    }
    // Sorting makes two snapshots comparable whatever order the iterator visits entries in.
    entries.sort();
    return entries;
  }
  QString Home() const { return m_home.path(); }

 private:
  QTemporaryDir m_home;
  QByteArray m_previous;
  bool m_hadPrevious;
};

// A connection to a test server with the given script package options, in a temporary home.
class PackageDownload : public ServerTest {
 protected:
  static void SetUpTestSuite() {
    ServerTest::SetUpTestSuite();
    // The archive library is loaded once for the whole suite, after the base suite setup.
    LoadKyrnArchiveLibrary();
  }

  std::vector<std::string> ServerArguments() const override {
    std::vector<std::string> args = {"--video", "none", "--audio", "none"};
    // The package options go after the fixed no-video, no-audio options, and each fixture fills
    // m_package before calling this SetUp.
    args.insert(args.end(), m_package.begin(), m_package.end());
    return args;
  }

  void SetUp() override {
    // The temporary home is made before the base SetUp runs, so everything that SetUp does already
    // sees the redirected XDG_DATA_HOME.
    m_appData = std::make_unique<TemporaryAppData>();
    ServerTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Connect());
    // The program makes the folder at start.
    ASSERT_TRUE(QDir().mkpath(GetAppDataPath("/Scripts")));
  }
  void TearDown() override {
    // Teardown runs in reverse order: the base goes first while the temporary home still exists,
    // and then the environment is restored and the home removed.
    ServerTest::TearDown();
    m_appData.reset();
  }

  std::vector<std::string> m_package;
  std::unique_ptr<TemporaryAppData> m_appData;
};

class SamplePackage : public PackageDownload {
 protected:
  void SetUp() override {
    m_package = {"--script-constants", "const int Answer = 42;"};
    PackageDownload::SetUp();
  }
};

}  // namespace

TEST_F(SamplePackage, UnpacksTheScriptAndItsResourceTreeIntoANewSessionFolder) {
  m_connection->DownloadScript();

  const QString scripts = GetAppDataPath("/Scripts");
  const QString folder = m_connection->SessionFolder;
  EXPECT_EQ(QFileInfo(folder).absolutePath(), scripts);
  // The folder's name must be exactly seventeen digits.
  EXPECT_TRUE(QRegularExpression("^\\d{17}$").match(QFileInfo(folder).fileName()).hasMatch()) << folder.toStdString();
  EXPECT_EQ(m_connection->ScriptFileName, (folder + "/session.velscript").toStdString());
  EXPECT_EQ(m_connection->Constants, "const int Answer = 42;");
  EXPECT_FALSE(m_connection->Debug);

  const QString resources = folder + "/session.velscriptresources";
  for (const QString& file : {QString("session.velscript"), QString("session.velscriptresources/strings.xml"),
                              QString("session.velscriptresources/fr/strings.xml")}) {
    // Each unpacked file must match its source in the server's sample folder byte for byte.
    EXPECT_EQ(ReadFile(folder + '/' + file), ReadFile(kSamplePackage + '/' + file)) << file.toStdString();
  }
  // Only these two entries may sit in the resources folder, so nothing extra was unpacked.
  EXPECT_EQ(QDir(resources).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"fr", "strings.xml"}));

  // The end of the session removes its folder, and only that.
  m_connection->RemoveSessionFolder();
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_TRUE(m_connection->SessionFolder.isEmpty());
  // The Scripts folder that held the session folder must survive the removal.
  EXPECT_TRUE(QFileInfo(scripts).isDir());
}

TEST_F(SamplePackage, ANewDownloadRemovesTheLeftoverFolderAndTakesAFolderOfItsOwn) {
  m_connection->DownloadScript();
  const QString first = m_connection->SessionFolder;
  // A second download on the same connection must drop the first folder, not reuse it.
  m_connection->DownloadScript();
  const QString second = m_connection->SessionFolder;
  EXPECT_NE(first, second);
  EXPECT_FALSE(QFileInfo::exists(first));
  EXPECT_TRUE(QFileInfo(second + "/session.velscript").isFile());
  // Exactly one folder remains in Scripts after the two downloads.
  EXPECT_EQ(QDir(GetAppDataPath("/Scripts")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
}

TEST_F(SamplePackage, TheConnectionsEndRemovesTheLastSessionFolder) {
  m_connection->DownloadScript();
  const QString folder = m_connection->SessionFolder;
  ASSERT_TRUE(QFileInfo(folder).isDir());
  // Destroying the connection alone must remove the folder, with no explicit RemoveSessionFolder
  // call.
  m_connection.reset();
  EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(SamplePackage, RemovingTheSessionFolderLeavesAnyOtherFolderAlone) {
  const QString outside = m_appData->Home() + "/keep";
  ASSERT_TRUE(QDir().mkpath(outside));
  // None of these three is a session folder: one lies outside the data folder, one is the Scripts
  // folder itself and one is the app data root. Each must survive, while SessionFolder is still
  // cleared every time.
  for (const QString& folder : {outside, GetAppDataPath("/Scripts"), GetAppDataPath("")}) {
    m_connection->SessionFolder = folder;
    m_connection->RemoveSessionFolder();
    EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    EXPECT_TRUE(m_connection->SessionFolder.isEmpty());
  }
}

// Holds `folder` as another running client does; -1 when it cannot.
int HoldAsAnotherClient(const QString& folder) {
  // O_DIRECTORY makes the open fail on anything but a folder. If the open fails, fd is already
  // negative and is returned as it is.
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // LOCK_NB makes flock fail at once instead of waiting. flock locks belong to the open file
  // description, so even this process conflicts with a lock it already holds through another
  // descriptor, which lets the test act as a second client.
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(SessionFolders, OnlyFoldersNoClientHoldsAreRemovedAndNothingOutside) {
  TemporaryAppData appData;
  const QString scripts = GetAppDataPath("/Scripts");
  // Both names have the seventeen-digit shape of session folders; only whether a client holds them
  // sets them apart.
  const QString stale = scripts + "/20260101000000000";
  const QString other = scripts + "/20260101000000001";
  const QString outside = appData.Home() + "/keep";
  ASSERT_TRUE(QDir().mkpath(stale + "/session.velscriptresources/deep"));
  ASSERT_TRUE(QDir().mkpath(other));
  ASSERT_TRUE(QDir().mkpath(outside));
  for (const QString& file : {stale + "/session.velscript", stale + "/session.velscriptresources/deep/a.png",
                              outside + "/kept", scripts + "/loose.txt"}) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // A link in Scripts points outside the home, so removing it as a folder would reach files that
  // must survive.
  ASSERT_TRUE(QFile::link(outside, scripts + "/link"));
  const QString mine = CreateSessionFolder();
  ASSERT_FALSE(mine.isEmpty());
  const int otherLock = HoldAsAnotherClient(other);
  ASSERT_GE(otherLock, 0);
  // CreateSessionFolder both creates the folder and holds its lock, so a second holder is refused.
  EXPECT_LT(HoldAsAnotherClient(mine), 0) << "this client's own folder is held";
  // CreateHeldFolder refuses a name that already exists, even one another client holds.
  EXPECT_FALSE(CreateHeldFolder(other)) << "an existing folder";

  // Only the unheld folder counts: the held folders, the loose file and the link are all left, so
  // the count is 1.
  EXPECT_EQ(RemoveStaleSessionFolders(scripts), 1);
  EXPECT_FALSE(QFileInfo::exists(stale));
  for (const QString& kept : {other, mine, outside + "/kept", scripts + "/loose.txt", scripts + "/link"}) {
    EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
  }

  // Once their clients let go of them, they are stale too.
  ::close(otherLock);
  // ReleaseHeldFolder drops this client's own lock; with both locks gone, the two remaining
  // folders are removed, giving 2.
  ReleaseHeldFolder(mine);
  EXPECT_EQ(RemoveStaleSessionFolders(scripts), 2);
  // QDir::System also lists links whose target is gone, so the link would still show here if it
  // were broken.
  EXPECT_EQ(QDir(scripts).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            QStringList({"link", "loose.txt"}));
  EXPECT_TRUE(QFileInfo::exists(outside + "/kept"));
}

TEST(SessionFolders, EachDownloadGetsAFolderNamedByTheLocalTime) {
  TemporaryAppData appData;
  const QString first = CreateSessionFolder();
  // Two calls in quick succession must still give two distinct folders.
  const QString second = CreateSessionFolder();
  ASSERT_FALSE(first.isEmpty());
  ASSERT_FALSE(second.isEmpty());
  EXPECT_NE(first, second);
  // The pattern allows an optional dash and digits after the seventeen digits, so two calls that
  // fall on the same digits can still differ.
  const QRegularExpression name("^\\d{17}(-\\d+)?$");
  for (const QString& folder : {first, second}) {
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(QFileInfo(folder).absolutePath(), GetAppDataPath("/Scripts"));
    EXPECT_TRUE(name.match(QFileInfo(folder).fileName()).hasMatch()) << folder.toStdString();
  }
}

// ---- the debug byte ----------------------------------------------------------------------

namespace {

using kyrn_testing::PrintTo;  // the cases show readably in failures

// A value for the server's debug option and the Debug flag the download must then report.
struct DebugCase {
  const char* byte;
  bool debug;
};

class DebugByte : public PackageDownload, public ::testing::WithParamInterface<DebugCase> {
 protected:
  void SetUp() override {
    m_package = {"--script-debug", GetParam().byte};
    PackageDownload::SetUp();
  }
};

}  // namespace

TEST_P(DebugByte, OnlyTheByteOneTurnsDebugModeOn) {
  m_connection->DownloadScript();
  EXPECT_EQ(m_connection->Debug, GetParam().debug);
  // This fixture passes no constants option, so Constants must come out empty.
  EXPECT_TRUE(m_connection->Constants.isEmpty());
}

// Only "1" turns debug mode on; "2" and "255" show that a nonzero value is not enough.
INSTANTIATE_TEST_SUITE_P(Bytes, DebugByte,
                         ::testing::Values(DebugCase{"0", false}, DebugCase{"1", true}, DebugCase{"2", false},
                                           DebugCase{"255", false}));

// ---- hostile packages --------------------------------------------------------------------

namespace {

// A hostile package's name on the server and the exact error text the download must raise for it.
struct HostileCase {
  const char* name;
  const char* message;
};

constexpr const char* kResourcesMessage = "Impossible to read some resources of the program sent by the server.";
constexpr const char* kDecompressMessage = "Impossible to decompress the script data sent by the server.";

class HostilePackage : public PackageDownload, public ::testing::WithParamInterface<HostileCase> {
 protected:
  void SetUp() override {
    // The "hostile:" prefix picks one of the server's malformed packages by its name.
    m_package = {"--script-package", std::string("hostile:") + GetParam().name};
    PackageDownload::SetUp();
  }
};

}  // namespace

TEST_P(HostilePackage, IsRefusedWholeWithNothingLeftBehind) {
  // The snapshot covers the whole temporary home with file sizes, so any file left behind, even an
  // emptied one, shows up as a difference.
  const QStringList before = m_appData->Snapshot();
  // What a previous session left is reset whatever the outcome.
  m_connection->Debug = true;
  m_connection->Constants = "stale";
  m_connection->ScriptFileName = "stale.velscript";

  // ErrorOf gives the message of the error the call raised, which must be the exact text for the
  // case.
  EXPECT_EQ(ErrorOf([&] { m_connection->DownloadScript(); }), GetParam().message);

  EXPECT_EQ(m_appData->Snapshot(), before);
  // The absolute-name case aims outside the temporary home, where the snapshot cannot see, so its
  // target is checked on its own.
  EXPECT_FALSE(QFileInfo::exists(kAbsoluteTarget));
  EXPECT_TRUE(m_connection->SessionFolder.isEmpty());
  EXPECT_FALSE(m_connection->Debug);
  EXPECT_TRUE(m_connection->Constants.isEmpty());
  EXPECT_TRUE(m_connection->ScriptFileName.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostilePackage,
    ::testing::Values(HostileCase{"dotdot-name", kResourcesMessage}, HostileCase{"slash-in-name", kResourcesMessage},
                      HostileCase{"absolute-name", kResourcesMessage}, HostileCase{"nul-in-name", kResourcesMessage},
                      HostileCase{"dotdot-folder", kResourcesMessage}, HostileCase{"too-deep", kResourcesMessage},
                      HostileCase{"too-many-files", kResourcesMessage},
                      HostileCase{"record-overrun", kResourcesMessage},
                      HostileCase{"records-past-limit", kResourcesMessage},
                      HostileCase{"bomb-stated-size", kDecompressMessage},
                      HostileCase{"bomb-stream", kDecompressMessage}, HostileCase{"no-end-marker", kResourcesMessage},
                      HostileCase{"not-archive", kDecompressMessage},
                      HostileCase{"error-status", "The server returned an error."},
                      HostileCase{"no-package", "Impossible to read the script data sent by the server."},
                      HostileCase{"script-name-escape", "Impossible to read the script name sent by the server."},
                      HostileCase{"script-name-no-extension",
                                  "Impossible to store the resources of the program sent by the server."},
                      HostileCase{"no-debug-byte", "Impossible to read the debug mode sent by the server."},
                      HostileCase{"no-constants", "Impossible to read the constants of the script."}),
    [](const ::testing::TestParamInfo<HostileCase>& info) {
      // Test parameter names may hold only letters, digits and underscores, so "dotdot-name"
      // becomes "dotdot_name".
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

class UnansweredPackage : public PackageDownload {
 protected:
  void SetUp() override {
    // The server never answers the script request, so the download can only end by timing out.
    m_package = {"--no-script-answer"};
    PackageDownload::SetUp();
  }
};

TEST_F(UnansweredPackage, TheDownloadFailsOnceTheAnswerTimesOut) {
  const QStringList before = m_appData->Snapshot();
  EXPECT_EQ(ErrorOf([&] { m_connection->DownloadScript(); }), "Impossible to send a command to the server.");
  // A timed-out request must leave the home exactly as it was before.
  EXPECT_EQ(m_appData->Snapshot(), before);
}

// ---- the resource tree -------------------------------------------------------------------

namespace {

// Builds package bytes as the server writes them.
class PackageWriter {
 public:
  // The writer creates its blob and destroys it in its destructor; copying is deleted so the blob
  // is never destroyed twice.
  PackageWriter() { kyrn_api.kyrn_blob_create(&m_blob); }
  ~PackageWriter() { kyrn_api.kyrn_blob_destroy(m_blob); }
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;

  PackageWriter& Name(const QString& name) {
    const QByteArray bytes = name.toUtf8();
    kyrn_api.kyrn_blob_write_binary(m_blob, bytes.constData(), uint64_t(bytes.size()));
    return *this;
  }
  // A file record is its name, then its length as a uint32, then the raw bytes.
  PackageWriter& File(const QString& name, const QByteArray& bytes) {
    Name(name);
    kyrn_api.kyrn_blob_write_uint32(m_blob, uint32_t(bytes.size()));
    kyrn_api.kyrn_blob_write_direct(m_blob, bytes.constData(), uint64_t(bytes.size()));
    return *this;
  }
  // The end marker closes the current list, whether that is a subfolder or the root.
  PackageWriter& End() { return Name("<END>"); }
  // The blob, read from its start.
  kyrn_blob* Package() {
    // Writing leaves the position at the end, so it is moved back to the start for the reader.
    kyrn_api.kyrn_blob_seek(m_blob, 0, KYRN_BLOB_SEEK_START);
    return m_blob;
  }

 private:
  kyrn_blob* m_blob = nullptr;
};

class ResourceTree : public BoundLibraries {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_root.isValid());
    // The root is stored canonical, with links resolved, so it can be compared with resolved
    // paths; the last case of LinksInTheFolderAreNeverFollowed relies on this.
    m_budget.Root = QFileInfo(m_root.path()).canonicalFilePath();
  }
  QStringList Entries() const {
    QStringList entries;
    QDirIterator it(m_root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) entries << it.next().mid(m_root.path().size() + 1);
    entries.sort();
    return entries;
  }
  QString Root() const { return m_budget.Root; }

  QTemporaryDir m_root;
  TPackageBudget m_budget;
};

}  // namespace

TEST_F(ResourceTree, SubfoldersFollowTheirEntryAndAnyCaseOfTheMarkerEndsAList) {
  PackageWriter writer;
  // "\\fr" opens the subfolder fr for the records that follow, and "<end>" closes it. On the next
  // line "\\images" and "\\small" nest, "<End>" closes small, End() closes images, last.txt lands
  // at the root and the final End() closes the root.
  writer.File("strings.xml", "en").Name("\\fr").File("strings.xml", "fr").Name("<end>");
  writer.Name("\\images").Name("\\small").File("dot.png", "png").Name("<End>").End().File("last.txt", "").End();
  EXPECT_TRUE(ExtractResourceTree(writer.Package(), Root(), m_budget));
  EXPECT_EQ(Entries(), QStringList({"fr", "fr/strings.xml", "images", "images/small", "images/small/dot.png",
                                    "last.txt", "strings.xml"}));
  EXPECT_EQ(ReadFile(Root() + "/fr/strings.xml"), "fr");
  // Four files are written: strings.xml, fr/strings.xml, dot.png and last.txt. Their bytes add up
  // to 2 + 2 + 3 + 0 = 7.
  EXPECT_EQ(m_budget.Files, TPackageBudget::kMaxFiles - 4);
  EXPECT_EQ(m_budget.Bytes, TPackageBudget::kMaxBytes - 7);
  // Levels is back at its maximum, so each closed subfolder gives its level back.
  EXPECT_EQ(m_budget.Levels, TPackageBudget::kMaxLevels);
}

TEST_F(ResourceTree, AnEmptyTreeGivesAnEmptyFolder) {
  PackageWriter writer;
  writer.End();
  EXPECT_TRUE(ExtractResourceTree(writer.Package(), Root(), m_budget));
  EXPECT_TRUE(Entries().isEmpty());
}

TEST_F(ResourceTree, TheBudgetStopsTheTreeBeforeItsLimitIsPassed) {
  struct Case {
    const char* what;
    int levels, files;
    uint64_t bytes;
    bool expected;
  } const cases[] = {
      {"within every limit", 2, 3, 6, true},
      {"one level too deep", 1, 3, 6, false},
      {"one file too many", 2, 2, 6, false},
      {"files together one byte over", 2, 3, 5, false},
  };
  for (const Case& row : cases) {
    QTemporaryDir root;
    TPackageBudget budget;
    budget.Root = QFileInfo(root.path()).canonicalFilePath();
    budget.Levels = row.levels;
    budget.Files = row.files;
    budget.Bytes = row.bytes;
    PackageWriter writer;
    // The tree holds three files of two bytes each (6 bytes) and reaches two folder levels down,
    // so the first row just fits. Each later row lowers one limit by one.
    writer.File("a", "ab").Name("\\one").Name("\\two").File("b", "cd").End().End().File("c", "ef").End();
    EXPECT_EQ(ExtractResourceTree(writer.Package(), budget.Root, budget), row.expected) << row.what;
    if (!row.expected) {
      // c is the last record, so its absence shows that extraction stops at the refusal instead of
      // skipping the bad record.
      EXPECT_FALSE(QFileInfo::exists(budget.Root + "/c")) << row.what << ": nothing after the refusal";
    }
  }
}

TEST_F(ResourceTree, ARecordLongerThanTheBudgetIsRefusedBeforeAnythingIsWritten) {
  // A three-byte budget against a four-byte record.
  m_budget.Bytes = 3;
  PackageWriter writer;
  writer.File("big", "four").End();
  EXPECT_FALSE(ExtractResourceTree(writer.Package(), Root(), m_budget));
  EXPECT_TRUE(Entries().isEmpty());
  // The budget is untouched, so a refused record is not partly charged.
  EXPECT_EQ(m_budget.Bytes, 3u);
}

TEST_F(ResourceTree, LinksInTheFolderAreNeverFollowed) {
  QTemporaryDir outside;
  ASSERT_TRUE(QFile::link(outside.path(), Root() + "/out"));
  // The second link dangles, so writing through it would create a file outside the root.
  ASSERT_TRUE(QFile::link(outside.path() + "/file", Root() + "/file"));
  PackageWriter intoTheFolderLink;
  intoTheFolderLink.Name("\\out").File("escaped.txt", "x").End().End();
  EXPECT_FALSE(ExtractResourceTree(intoTheFolderLink.Package(), Root(), m_budget));
  PackageWriter ontoTheFileLink;
  ontoTheFileLink.File("file", "x").End();
  EXPECT_FALSE(ExtractResourceTree(ontoTheFileLink.Package(), Root(), m_budget));
  // A folder that resolves outside the root is refused as a whole.
  PackageWriter anything;
  anything.File("escaped.txt", "x").End();
  // Here the root given is the folder link itself.
  EXPECT_FALSE(ExtractResourceTree(anything.Package(), Root() + "/out", m_budget));
  // None of the three attempts may leave anything in the outside folder.
  EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

TEST(PackageNames, OnlySinglePathComponentsPass) {
  struct Case {
    QString name;
    bool single;
  } const cases[] = {
      {"strings.xml", true},  {".hidden", true},          {"a..b", true},       {"fr", true},
      {"", false},            {".", false},               {"..", false},        {"...", false},
      {"a/b", false},         {"/abs", false},            {"a\\b", false},      {"\\fr", false},
      {"../x", false},        {QString("a") + QChar(0) + "b", false},
  };
  for (const Case& row : cases) EXPECT_EQ(IsSinglePathComponent(row.name), row.single) << row.name.toStdString();
}

TEST(PackageNames, OnlyTheTrailingScriptExtensionNamesTheResourcesFolder) {
  struct Case {
    const char* script;
    const char* resources;
  } const cases[] = {
      {"/s/session.velscript", "/s/session.velscriptresources"},
      {"/s/SESSION.VelScript", "/s/SESSION.velscriptresources"},
      {"/s/a.velscript.velscript", "/s/a.velscript.velscriptresources"},
      {"/s/a.velscriptx", "/s/a.velscriptx"},
      {"/s/session.txt", "/s/session.txt"},
  };
  for (const Case& row : cases) EXPECT_EQ(ResourcesFolderOf(row.script), row.resources) << row.script;
}

// ---- the sample session's script ---------------------------------------------------------

namespace {

kyrn::ui::Control* FindControl(kyrn::ui::Control* root, const QString& name) {
  // A depth-first search that returns the first control with the name, the root itself included,
  // or nullptr when there is none.
  if (root->name() == name) return root;
  for (int i = 0; i < root->controlCount(); ++i) {
    if (kyrn::ui::Control* found = FindControl(root->controlAt(i), name)) return found;
  }
  return nullptr;
}

QString TextOf(kyrn::ui::Control* root, const QString& name) {
  auto* control = dynamic_cast<kyrn::ui::TextControl*>(FindControl(root, name));
  // A missing or non-text control gives a marker string instead of null, so a failed comparison
  // shows which name was not found.
  return control != nullptr ? control->text() : QString("<no text control %1>").arg(name);
}

class SampleSession : public PackageDownload {
 protected:
  std::vector<std::string> ServerArguments() const override {
    // The sample session needs real video and audio; the 320 x 240 size is checked against the
    // display's frames.
    std::vector<std::string> args = {"--video", "raw", "--width", "320", "--height", "240", "--audio", "pcm"};
    args.insert(args.end(), m_package.begin(), m_package.end());
    return args;
  }

  // Downloads the package and builds its script with the client's registrations (the
  // project's with session objects over this connection).
  bool Build(TestScriptHost& host, TProject& project) {
    // The download must come first, because it sets ScriptFileName and Constants. The connection
    // registers before the project, and the project gets the session objects before it registers.
    m_connection->DownloadScript();
    m_connection->Register(*host);
    GiveSessionObjects(project, m_connection.get());
    project.Register(*host);
    // The constants become a section of their own next to the script file, and RunMain is left to
    // the caller.
    return host->StartNewModule("MainModule") && host->AddSectionFromFile(m_connection->ScriptFileName) &&
           host->AddSectionFromMemory("Constants", m_connection->Constants.toStdString()) && host->BuildModule();
  }
};

}  // namespace

TEST_F(SampleSession, TheScriptShowsTheVideoWithItsLocalisedOverlayAndPlaysTheSound) {
  kyrn::ui::ControlView view;
  view.resize(640, 400);
  view.show();
  TProject project;  // outlives the host that holds its events
  TestScriptHost host;
  // The returned container belongs to the test, which deletes it at the end.
  TKyrnContainer* main = TKyrnScriptGUI::SetMainContainer(&*host, view.root());
  ASSERT_TRUE(Build(host, project)) << host.Log().toStdString();
  ASSERT_TRUE(host->RunMain()) << host.Log().toStdString();
  // "xception" matches both "Exception" and "exception" in the log.
  EXPECT_FALSE(host.Log().contains("xception")) << host.Log().toStdString();

  // The server's frames reach the script's display.
  TKyrnVideoStream* video = m_connection->ConnectVideoStream("video");  // the script's stream
  ASSERT_NE(video, nullptr);
  auto* display = dynamic_cast<TKyrnVideoDisplay*>(video->Display());
  ASSERT_NE(display, nullptr);
  // Waits until the display has received its first frame from the server.
  SpinUntil([&] { return !display->LastFrame().isNull(); });
  EXPECT_EQ(display->LastFrame().size(), QSize(320, 240));
  SpinUntil([] { return false; }, 100);  // layout and paint
  // The rendered view is saved in the working folder so it can be looked at after the run.
  const QString png = QDir::current().absoluteFilePath("sample_session.png");
  EXPECT_TRUE(view.renderToImage().save(png, "PNG")) << png.toStdString();

  EXPECT_EQ(TextOf(main, "TitleLabel"), "Velmora sample session - Live video of the test server");
  EXPECT_EQ(TextOf(main, "SizeLabel"), "Video 320 x 240");
  EXPECT_EQ(TextOf(main, "LanguageButton"), "Fran\u00e7ais");
  TKyrnAudioStream* audio = m_connection->ConnectAudioStream("audio");
  ASSERT_NE(audio, nullptr);
  // Playback follows s_audio, and the sound button's text depends on the same flag.
  EXPECT_EQ(audio->GetPlayback(), s_audio);
  EXPECT_EQ(TextOf(main, "SoundButton"), s_audio ? "Sound off" : "Sound on");

  // The buttons: the other language, and the sound off.
  kyrn::ui::Control* language = FindControl(main, "LanguageButton");
  ASSERT_NE(language, nullptr);
  // The click handler is called directly, without any input event.
  language->events().onClick(*language);
  EXPECT_EQ(TextOf(main, "TitleLabel"), "Session d'exemple Velmora - Vid\u00e9o en direct du serveur de test");
  EXPECT_EQ(TextOf(main, "LanguageButton"), "English");
  if (s_audio) {
    kyrn::ui::Control* sound = FindControl(main, "SoundButton");
    ASSERT_NE(sound, nullptr);
    sound->events().onClick(*sound);
    EXPECT_FALSE(audio->GetPlayback());
    // The text is in French because the language button was clicked above.
    EXPECT_EQ(TextOf(main, "SoundButton"), "Activer le son");
  }
  EXPECT_FALSE(host.Log().contains("xception")) << host.Log().toStdString();
  // The main container from SetMainContainer is deleted by the test.
  delete main;
}

class BrokenSession : public SampleSession {
 protected:
  void SetUp() override {
    // The broken package folder replaces the sample, while the video and audio arguments still
    // come from SampleSession.
    m_package = {"--script-folder", kBrokenPackage.toStdString()};
    PackageDownload::SetUp();
  }
};

TEST_F(BrokenSession, TheBrokenScriptDownloadsButDoesNotBuild) {
  kyrn::ui::ControlView view;
  TProject project;
  TestScriptHost host;
  TKyrnContainer* main = TKyrnScriptGUI::SetMainContainer(&*host, view.root());
  EXPECT_FALSE(Build(host, project));
  // The script file is on disk even though the build failed, so the download itself succeeded.
  EXPECT_TRUE(QFileInfo(QString::fromStdString(m_connection->ScriptFileName)).isFile());
  delete main;
}

}  // namespace velmora
