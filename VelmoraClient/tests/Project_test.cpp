// The project: content replies and their parsers, the content versions, Init against the test
// server, the script type VelmoraProject with its events, the control countdown, history and
// bookmark entries.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <thread>
#include <string>

#include <KyrnLiveObjects.h>

#include "ClientFixture.h"
#include "ProjectFixture.h"
#include "ScriptHost.h"
#include "TestFiles.h"
#include "connection/Commandsunit.h"
#include "contentlist/ContentListUnit.h"
#include "project/ActionUnit.h"
#include "project/ProjectUnit.h"
#include "utils/Utils.h"
#include "CasePrinting.h"

namespace velmora {

namespace {

using TWriter = std::function<void(kyrn_blob*)>;

// Field writers for the case bodies. Each appends at the blob's current position, so a body is
// written in the order the parser reads it.
void U8(kyrn_blob* b, uint8_t v) { kyrn_api.kyrn_blob_write_uint8(b, v); }
void U16(kyrn_blob* b, uint16_t v) { kyrn_api.kyrn_blob_write_uint16(b, v); }
void Text(kyrn_blob* b, const QString& v) { WriteBlobString(b, v, "write"); }
void Binary(kyrn_blob* b, const QByteArray& v) { kyrn_api.kyrn_blob_write_binary(b, v.constData(), uint64_t(v.size())); }

// Real PNG bytes of a known size, so the details parser decodes a thumbnail whose size can be
// checked.
QByteArray RedPng(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  return PngBytes(image);
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

// type picks the parser. status and version are written as the reply's first two bytes, and body
// writes the rest. check runs even after a failure, to show which fields were set before the read
// that failed.
struct ContentCase {
  const char* name;
  int type;
  uint8_t status;
  uint8_t version;
  TWriter body;
  std::string error;  // empty: parsed
  std::function<void(const TProject&)> check;
};

class ContentReplies : public BoundLibraries, public ::testing::WithParamInterface<ContentCase> {};

}  // namespace

// CheckContentStatus reads status and version, then ParseContent reads the body for the type.
// Either one's error is what row.error is compared with.
TEST_P(ContentReplies, AreCheckedAndParsedByTheirType) {
  const ContentCase& row = GetParam();
  TKyrnBlobPtr reply = EmptyBlob();
  U8(reply.get(), row.status);
  U8(reply.get(), row.version);
  if (row.body) row.body(reply.get());
  kyrn_api.kyrn_blob_seek(reply.get(), 0, 1);
  TProject project;
  // The project gets its session objects without a connection, for parsers that reach the content
  // list or the modules.
  GiveSessionObjects(project);
  EXPECT_EQ(ErrorOf([&] {
              TProject::CheckContentStatus(reply.get());
              project.ParseContent(row.type, reply.get());
            }),
            row.error);
  // Runs after a failure too, so it sees fields stored before the failing read.
  if (row.check) row.check(project);
}

// The version decides the layout. Permissions in version 1 carry a password string after the word,
// and a missing one fails after the traffic flag is already set. Statuses 255 and 7 stop before
// the body, so ServerMajorVersion stays 0. Types 15 and 18 are not parsed. 0xFDFF is every bit but
// 0x0200, so it clears TrafficEnvironmentEnabled.
const ContentCase kContentCases[] = {
    {"version", 1, 0, 1, [](kyrn_blob* b) { U16(b, 6); U16(b, 1); }, "",
     [](const TProject& p) { EXPECT_EQ(p.ServerMajorVersion, 6); EXPECT_EQ(p.ServerMinorVersion, 1); }},
    {"version_cut", 1, 0, 1, [](kyrn_blob* b) { U16(b, 6); }, "Impossible to read server minor version.",
     [](const TProject& p) { EXPECT_EQ(p.ServerMajorVersion, 6); }},
    {"streams", 2, 0, 1, [](kyrn_blob* b) { U8(b, 1); U8(b, 2); U8(b, 255); }, "",
     [](const TProject& p) {
       // 255 survives, so the data count is read as an unsigned byte.
       EXPECT_EQ(p.VideoStreamCount, 1);
       EXPECT_EQ(p.AudioStreamCount, 2);
       EXPECT_EQ(p.DataStreamCount, 255);
     }},
    {"streams_cut", 2, 0, 1, [](kyrn_blob* b) { U8(b, 1); U8(b, 2); }, "Impossible to know if data stream available.",
     [](const TProject& p) { EXPECT_EQ(p.AudioStreamCount, 2); }},
    {"control", 3, 0, 1, [](kyrn_blob* b) { U8(b, 2); }, "", [](const TProject& p) { EXPECT_EQ(p.ControlStatus, 2); }},
    {"control_cut", 3, 0, 1, nullptr, "Impossible to read the server control scheme.", nullptr},
    {"details", 4, 0, 2,
     [](kyrn_blob* b) {
       // The dash and accents check that non-ASCII text survives the string reader.
       Text(b, QString::fromUtf8("Pont Neuf – étude"));
       Text(b, "A bridge");
       Text(b, "(c) Ana");
       Binary(b, RedPng(3, 2));
       // A save status of 1 sets SaveInProgress.
       U8(b, 1);
     },
     "",
     [](const TProject& p) {
       EXPECT_EQ(p.Title, QString::fromUtf8("Pont Neuf – étude"));
       EXPECT_EQ(p.Description, "A bridge");
       EXPECT_EQ(p.Copyright, "(c) Ana");
       // The decoded image keeps the 3 by 2 size it was written with.
       ASSERT_TRUE(p.Thumbnail.has_value());
       EXPECT_EQ(p.Thumbnail->size(), QSize(3, 2));
       EXPECT_TRUE(p.SaveInProgress);
     }},
    {"details_without_image", 4, 0, 2,
     [](kyrn_blob* b) {
       // An empty image field still yields a thumbnail, but a null one. The history tests tell
       // that apart from having no thumbnail at all.
       for (const char* t : {"T", "D", "C"}) Text(b, t);
       Binary(b, {});
       U8(b, 2);
     },
     "",
     [](const TProject& p) {
       ASSERT_TRUE(p.Thumbnail.has_value());
       EXPECT_TRUE(p.Thumbnail->isNull());
       EXPECT_FALSE(p.SaveInProgress);  // only 1 means saving
     }},
    {"details_garbage_image", 4, 0, 2,
     [](kyrn_blob* b) {
       for (const char* t : {"T", "D", "C"}) Text(b, t);
       // Bytes that do not decode as an image also give a present null thumbnail, with no error.
       Binary(b, QByteArray("\x89PNG not really", 15));
       U8(b, 0);
     },
     "", [](const TProject& p) { EXPECT_TRUE(p.Thumbnail.has_value() && p.Thumbnail->isNull()); }},
    {"details_cut", 4, 0, 2,
     [](kyrn_blob* b) {
       for (const char* t : {"T", "D", "C"}) Text(b, t);
       Binary(b, {});
     },
     "Impossible to read the save status.", [](const TProject& p) { EXPECT_EQ(p.Copyright, "C"); }},
    {"permissions_traffic", 6, 0, 2, [](kyrn_blob* b) { U16(b, 0x0200); }, "",
     [](const TProject& p) { EXPECT_TRUE(p.TrafficEnvironmentEnabled); }},
    {"permissions_without_traffic", 6, 0, 2, [](kyrn_blob* b) { U16(b, 0xFDFF); }, "",
     [](const TProject& p) { EXPECT_FALSE(p.TrafficEnvironmentEnabled); }},
    {"permissions_version1_password", 6, 0, 1, [](kyrn_blob* b) { U16(b, 0x0200); Text(b, "admin-secret"); }, "",
     [](const TProject& p) { EXPECT_TRUE(p.TrafficEnvironmentEnabled); }},
    {"permissions_version1_without_password", 6, 0, 1, [](kyrn_blob* b) { U16(b, 0x0200); },
     "Impossible to read the admin password.", [](const TProject& p) { EXPECT_TRUE(p.TrafficEnvironmentEnabled); }},
    {"permissions_cut", 6, 0, 2, [](kyrn_blob* b) { U8(b, 2); }, "Impossible to read the server permissions.", nullptr},
    {"status_255", 1, 255, 1, [](kyrn_blob* b) { U16(b, 6); U16(b, 1); }, "Old server (version 4.0).",
     [](const TProject& p) { EXPECT_EQ(p.ServerMajorVersion, 0); }},
    {"status_7", 1, 7, 1, nullptr, "Old server (version 2.x or 3.x).", nullptr},
    {"unknown_15", 15, 0, 0, [](kyrn_blob* b) { U8(b, 1); }, "Impossible to parse server content - unknown content type.",
     nullptr},
    {"coordinates_18", 18, 0, 1, [](kyrn_blob* b) { U8(b, 1); },
     "Impossible to parse server content - unknown content type.", nullptr},
    // The simulation status begins with the navigation module's mode.
    {"simulation_status_5", 5, 0, 1, [](kyrn_blob* b) { U8(b, 9); U8(b, 1); U8(b, 0); }, "",
     [](const TProject& p) {
       // The first byte, 9, is the navigation mode. Traffic 1 and environment 0 follow.
       EXPECT_TRUE(p.TrafficEnabled);
       EXPECT_FALSE(p.EnvironmentEnabled);
     }},
    {"simulation_status_without_mode", 5, 0, 1, nullptr, "Impossible to read the new navigation mode.", nullptr},
    {"simulation_status_cut", 5, 0, 1, [](kyrn_blob* b) { U8(b, 9); U8(b, 1); }, "Impossible to read the environment mode.",
     [](const TProject& p) { EXPECT_TRUE(p.TrafficEnabled); }},
};

INSTANTIATE_TEST_SUITE_P(Project, ContentReplies, ::testing::ValuesIn(kContentCases),
                         kyrn_testing::CaseName());

class ProjectContents : public BoundLibraries {};

// An empty reply fails at the status check. ParseContent on an empty blob fails with its own
// message.
TEST_F(ProjectContents, AReplyWithoutStatusOrVersionFails) {
  TProject project;
  EXPECT_EQ(ErrorOf([] {
              kyrn_blob* blob = nullptr;
              kyrn_api.kyrn_blob_create(&blob);
              TKyrnBlobPtr owned(blob);
              TProject::CheckContentStatus(blob);
            }),
            "Impossible to read the project information.");
  EXPECT_EQ(ErrorOf([&] {
              kyrn_blob* blob = nullptr;
              kyrn_api.kyrn_blob_create(&blob);
              TKyrnBlobPtr owned(blob);
              project.ParseContent(1, blob);
            }),
            "Impossible to read into reponse blob.");
}

// Types 1 to 14 and 18 to 21 have a version, and the others have 0. Type 18 has a version although
// ParseContent rejects it, as the coordinates case shows.
TEST_F(ProjectContents, EachTypeIsAskedForInItsVersion) {
  const std::pair<int, int> versions[] = {{1, 1},  {2, 1},  {3, 1},  {4, 2},  {5, 1},  {6, 2},  {7, 1},
                                          {8, 1},  {9, 1},  {10, 1}, {11, 2}, {12, 1}, {13, 1}, {14, 2},
                                          {15, 0}, {16, 0}, {17, 0}, {18, 1}, {19, 1}, {20, 1}, {21, 1},
                                          {22, 0}, {0, 0},  {255, 0}};
  for (const auto& [type, version] : versions) EXPECT_EQ(TProject::ContentVersion(type), version) << type;
}

// ---- against the test server -------------------------------------------------------------------

namespace {

class ProjectSession : public ServerTest {
 protected:
  // An inform of the program without fields.
  static std::vector<uint8_t> NoFields(uint8_t category, uint8_t command) {
    // The bytes LastInform returns for a command with no fields: a 0x87 byte, the seven letters of
    // "velmora", the category, the command, and 0x80.
    return {0x87, 'v', 'e', 'l', 'm', 'o', 'r', 'a', category, command, 0x80};
  }
};

}  // namespace

// The values are the test server's opening contents. The null thumbnail means the server sends no
// image.
TEST_F(ProjectSession, InitReadsTheOpeningContentsAndOpensTheDataStream) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  TProject project;
  project.Init(*m_connection);
  EXPECT_EQ(project.ServerMajorVersion, 6);
  EXPECT_EQ(project.ServerMinorVersion, 1);
  EXPECT_EQ(project.VideoStreamCount, 1);
  EXPECT_EQ(project.DataStreamCount, 1);
  EXPECT_EQ(project.ControlStatus, ControlAlways);
  EXPECT_EQ(project.Title, "Test project");
  EXPECT_EQ(project.Copyright, "Velmora test server");
  ASSERT_TRUE(project.Thumbnail.has_value());
  EXPECT_TRUE(project.Thumbnail->isNull());
  EXPECT_TRUE(project.TrafficEnvironmentEnabled);
  EXPECT_NE(project.DataStream, nullptr);
  EXPECT_EQ(LastInform(), std::vector<uint8_t>());  // no parameters: no take-control
}

// Init and Register run on another thread while the main thread keeps processing events.
TEST_F(ProjectSession, InitAndRegisterRunOnThePreparationThreadWhileTheTimerTicks) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  TProject project;
  TestScriptHost host;
  std::atomic<bool> prepared{false};
  std::thread preparation([&] {
    project.Init(*m_connection);
    project.Register(*host);
    prepared = true;
  });
  // The main thread waits here and keeps handling events until the other thread has finished.
  SpinUntil([&] { return prepared.load(); });
  preparation.join();
  ASSERT_TRUE(prepared);
  QDeadlineTimer ticks(700);  // a few ticks of the control timer with the holders in place
  while (!ticks.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // A script reads the title the other thread fetched.
  ASSERT_TRUE(host.Run(R"(void main() { Script.Print(Project.Title); })"));
  EXPECT_EQ(host.Printed(), QStringList({"Test project"}));
  // Drops the script handlers the project holds while their host still exists. The host is
  // declared after the project, so it is destroyed first.
  project.ClearScriptEvents();
}

// Parameters in the address's path make Init send take-control, (0, 11), the same command
// TakeControl sends.
TEST_F(ProjectSession, AnAddressWithParametersTakesControlAtInit) {
  const QString port = QString::number(m_server->port());
  ASSERT_EQ(m_connection->ConnectTo("kyrn://127.0.0.1:" + port + "/jumptopos=1,2,3;4,5,6"), 0);
  TProject project;
  project.Init(*m_connection);
  EXPECT_EQ(LastInform(), NoFields(0, 11));
}

// The "4" printed is ControlStatus as an integer, the status the Init test reads as ControlAlways.
// HasControl holds for it.
TEST_F(ProjectSession, ScriptsReadTheProjectAndSendItsCommands) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  TProject project;
  project.Init(*m_connection);
  TestScriptHost host;
  project.Register(*host);
  ASSERT_TRUE(host.Run(R"(
    void main() {
      Script.Print(Project.Title + "|" + Project.Description + "|" + Project.VideoStreamCount + "|" +
                   Project.AudioStreamCount + "|" + (Project.HasControl ? "control" : "none") + "|" +
                   int(Project.ControlStatus) + "|" + (Project.TrafficEnvironmentEnabled ? "toggles" : "fixed"));
      Project.TakeControl();
    })"))
      << host.Log().toStdString();
  EXPECT_EQ(host.Printed(), QStringList({"Test project|A synthetic project of the test server|1|1|control|4|toggles"}));
  // Each script call sends its own command: take control (0, 11), release (0, 100), traffic (0,
  // 19), environment (0, 20).
  EXPECT_EQ(LastInform(), NoFields(0, 11));
  ASSERT_TRUE(host.Run("void main() { Project.ReleaseControl(); }"));
  EXPECT_EQ(LastInform(), NoFields(0, 100));
  ASSERT_TRUE(host.Run("void main() { Project.ToggleTraffic(); }"));
  EXPECT_EQ(LastInform(), NoFields(0, 19));
  ASSERT_TRUE(host.Run("void main() { Project.ToggleEnvironment(); }"));
  EXPECT_EQ(LastInform(), NoFields(0, 20));

  // Without bit 9 the toggles send nothing.
  project.TrafficEnvironmentEnabled = false;
  ASSERT_TRUE(host.Run("void main() { Project.ToggleTraffic(); Project.ToggleEnvironment(); }"));
  // The last inform is still (0, 20) from before, so neither toggle sent anything.
  EXPECT_EQ(LastInform(), NoFields(0, 20));

  // Update asks again: the server's streams replace the changed counts.
  project.VideoStreamCount = 9;
  ASSERT_TRUE(host.Run("void main() { Project.Update(ProjectInfo::Streams); }")) << host.Log().toStdString();
  // Update asks the server again and overwrites the changed count.
  EXPECT_EQ(project.VideoStreamCount, 1);
  // The simulation status: the navigation mode, then traffic and environment.
  ASSERT_TRUE(host.Run("void main() { Project.Update(ProjectInfo::SimulationStatus); }")) << host.Log().toStdString();
  EXPECT_TRUE(project.TrafficEnabled);
  EXPECT_FALSE(project.EnvironmentEnabled);
  // A type the client cannot parse fails in the script.
  EXPECT_FALSE(host.Run("void main() { Project.Update(ProjectInfo::Coordinates); }"));

  // The test server finds the point (x, y, x + y) under every video point but a few.
  ASSERT_TRUE(host.Run(R"(
    void main() {
      Point3D@ p = Project.VideoToScene(3.7, 4);
      Script.Print("" + p.X + " " + p.Y + " " + p.Z);
    })"))
      << host.Log().toStdString();
  // 3.7 comes back as 3, so the x reaches the server as a whole number. The z is 3 + 4.
  EXPECT_EQ(host.Printed().last(), "3 4 7");
  project.ClearScriptEvents();
}

// What a script makes again and again (a scene point per mouse move, a content reply per
// poll) stays bounded: after the first round the live objects no longer grow.
TEST_F(ProjectSession, RepeatedScriptCallsKeepABoundedNumberOfLiveObjects) {
  // Each case runs a first round to reach its bound, records the live-object count, then runs 300
  // more calls that must leave the count unchanged.
  ASSERT_NO_FATAL_FAILURE(Connect());
  TProject project;
  project.Init(*m_connection);
  TestScriptHost host;
  project.Register(*host);
  struct RepeatCase {
    const char* statement;
    int firstRound;  // calls until the bound is reached (a list keeps two replies)
  };
  // Scene points are bounded by kKeptScenePoints. Each content type needs two rounds because a
  // list keeps the previous reply's items for one more reply.
  const RepeatCase cases[] = {
      {"Project.VideoToScene(3, 4);", int(TProject::kKeptScenePoints)},
      {"Project.Update(ProjectInfo(7));", 2},
      {"Project.Update(ProjectInfo(12));", 2},
      {"Project.Update(ProjectInfo(14));", 2},
      {"Project.Update(ProjectInfo(21));", 2},
  };
  // Builds a script whose main runs the statement `times` times in one loop.
  auto repeat = [&](const RepeatCase& c, int times) {
    return host.Run("void main() { for (int i = 0; i < " + std::to_string(times) + "; i++) " + c.statement + " }");
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.statement);
    ASSERT_TRUE(repeat(c, c.firstRound)) << host.Log().toStdString();
    const size_t live = TKyrnLiveObjects::Count();
    ASSERT_TRUE(repeat(c, 300)) << host.Log().toStdString();
    EXPECT_EQ(TKyrnLiveObjects::Count(), live);
  }

  // The oldest point goes: a handle kept to it is refused, the newer ones still read.
  ASSERT_TRUE(host.Run(R"(
    void main() {
      Point3D@ first = Project.VideoToScene(1, 2);
      Point3D@ second = Project.VideoToScene(2, 2);
      for (uint i = 0; i < )" + std::to_string(TProject::kKeptScenePoints - 1) + R"(; i++) Project.VideoToScene(3, 4);
      Script.Print("second " + second.X);
      try { Script.Print("first " + first.X); } catch { Script.Print("first is gone"); }
    })"))
      << host.Log().toStdString();
  // The script makes first, second, then kKeptScenePoints - 1 more points, kKeptScenePoints + 1 in
  // all. Exactly one is dropped, the oldest: first's handle is refused while second still reads 2.
  EXPECT_EQ(host.Printed().mid(host.Printed().size() - 2), QStringList({"second 2", "first is gone"}));
  project.ClearScriptEvents();
}

// ---- events and the countdown ------------------------------------------------------------------

namespace {

// The clock is replaced by m_now, which starts at 1000, so the countdown depends only on what each
// test sets.
class ProjectEvents : public BoundLibraries {
 protected:
  void SetUp() override {
    GiveSessionObjects(m_project);
    m_project.Clock = [this] { return m_now; };
    m_project.Register(*m_host);
  }
  void TearDown() override { m_project.ClearScriptEvents(); }

  TProject m_project;
  TestScriptHost m_host;
  int64_t m_now = 1000;
};

}  // namespace

// A setter calls its script handler every time, with the value as set. A changed control status
// passes the last control length as Wait.
TEST_F(ProjectEvents, TheSettersRaiseTheirEventsWithTheValues) {
  ASSERT_TRUE(m_host.Run(R"(
    void ControlChanged(VelmoraProject@ Caller, UserControl Control, uint32 Wait) {
      Script.Print("control " + int(Control) + " " + Wait + " " + (Caller.HasControl ? "has" : "hasnt"));
    }
    void Traffic(VelmoraProject@ Caller, uint8 Enabled) { Script.Print("traffic " + Enabled); }
    void Environment(VelmoraProject@ Caller, uint8 Enabled) { Script.Print("environment " + Enabled); }
    void Saving(VelmoraProject@ Caller, uint8 Saving) { Script.Print("saving " + Saving); }
    void main() {
      @Project.OnControlChange = @ControlChanged;
      @Project.OnTrafficEnabledChange = @Traffic;
      @Project.OnEnvironmentEnabledChange = @Environment;
      @Project.OnSaveStatusChange = @Saving;
    })"))
      << m_host.Log().toStdString();
  // No length handler is set, so this only stores the 45 that both control events below carry.
  m_project.SetControlLength(45);
  // ControlOnRequestActive prints as 3 and gives control. ControlNone prints as 0 and gives none.
  m_project.SetControlStatus(ControlOnRequestActive);
  m_project.SetControlStatus(ControlNone);  // the last length goes with every status
  m_project.SetTrafficEnabled(true);
  m_project.SetTrafficEnabled(true);  // raised again without a change
  m_project.SetEnvironmentEnabled(false);
  m_project.SetSaveInProgress(true);
  EXPECT_EQ(m_host.Printed(), QStringList({"control 3 45 has", "control 0 45 hasnt", "traffic 1", "traffic 1",
                                           "environment 0", "saving 1"}));
}

// Only statuses 3 and 4 give control.
TEST_F(ProjectEvents, HasControlOnlyWithActiveOrPermanentControl) {
  const std::pair<uint8_t, bool> cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {4, true}};
  for (const auto& [status, has] : cases) {
    m_project.ControlStatus = status;
    EXPECT_EQ(m_project.HasControl(), has) << int(status);
    // No conference runs: scripts see the status itself.
    EXPECT_EQ(m_project.ScriptControlStatus(), status);
  }
}

// The seconds left are counted from m_now 1000, when the length was set, rounded down and held at
// 0. For example 60 - 0.3 gives 59, 60 - 1.2 gives 58, and 60 - 59.999 gives 0. Past the length,
// 61000 and 4000000 still give 0. A pending status also reports, 500 ms in giving 59. Always, None
// and Inactive report nothing.
TEST_F(ProjectEvents, TheCountdownReportsTheSecondsLeftAndStopsAtZero) {
  m_project.ControlTimerTick();  // no handler: nothing
  ASSERT_TRUE(m_host.Run(R"(
    void Length(VelmoraProject@ Caller, uint32 Length) { Script.Print("" + Length); }
    void main() { @Project.OnControlLengthChange = @Length; })"))
      << m_host.Log().toStdString();
  m_project.SetControlLength(60);
  m_project.ControlStatus = ControlOnRequestActive;
  for (int64_t elapsed : {300, 1200, 59999, 60000, 61000, 4000000}) {
    m_now = 1000 + elapsed;
    m_project.ControlTimerTick();
  }
  m_project.ControlStatus = ControlOnRequestPending;
  m_now = 1000 + 500;
  m_project.ControlTimerTick();
  for (uint8_t quiet : {ControlAlways, ControlNone, ControlOnRequestInactive}) {
    m_project.ControlStatus = quiet;
    m_project.ControlTimerTick();
  }
  EXPECT_EQ(m_host.Printed(), QStringList({"59", "58", "0", "0", "0", "0", "59"}));
}

// No manual tick: the project's own timer calls the handler. The clock never moves, so the first
// report is the full 10.
TEST_F(ProjectEvents, TheTimerTicksOnItsOwn) {
  ASSERT_TRUE(m_host.Run(R"(
    void Length(VelmoraProject@ Caller, uint32 Length) { Script.Print("tick " + Length); }
    void main() { @Project.OnControlLengthChange = @Length; })"));
  m_project.SetControlLength(10);
  m_project.ControlStatus = ControlOnRequestPending;
  SpinUntil([&] { return !m_host.Printed().isEmpty(); });
  ASSERT_FALSE(m_host.Printed().isEmpty());
  EXPECT_EQ(m_host.Printed().first(), "tick 10");
}

// ---- history and bookmarks ---------------------------------------------------------------------

namespace {

// XDG_DATA_HOME points at a temporary folder, so thumbnails are written there, and TearDown
// restores the old value. Each handler call is stored as one list of its texts.
class ProjectEntries : public BoundLibraries {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    m_oldHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
    m_project.Title = "Title";
    m_project.Description = "Description";
    m_project.Copyright = "Copyright";
    m_project.OnAddHistory = [this](auto&... texts) { m_history << QStringList({texts...}); };
    m_project.OnAddBookmark = [this](auto&... texts) { m_bookmarks << QStringList({texts...}); };
  }
  void TearDown() override { qputenv("XDG_DATA_HOME", m_oldHome); }

  QTemporaryDir m_home;
  QByteArray m_oldHome;
  TProject m_project;
  QList<QStringList> m_history, m_bookmarks;
};

}  // namespace

// With no thumbnail at all nothing is added. A null image adds entries whose image path, the third
// text, is empty, and creates no thumbnail folder.
TEST_F(ProjectEntries, WithoutAThumbnailNothingIsAddedAndAnEmptyOneGivesNoImage) {
  m_project.AddToHistory();
  EXPECT_TRUE(m_history.isEmpty());
  m_project.Thumbnail = QImage();
  m_project.AddToHistory();
  m_project.AddToBookmarks();
  const QStringList entry = {"", "Title", "", "Description", "Copyright", ""};
  EXPECT_EQ(m_history, QList<QStringList>({entry}));
  EXPECT_EQ(m_bookmarks, QList<QStringList>({entry}));
  EXPECT_FALSE(QDir(m_home.path() + "/BRIVEL/Velmora61/Thumbnails/User").exists());
}

// The image is saved once per folder under the session's file name, a 20-character ".bmp" name.
// History and Favorites use the same name. A second bookmark reuses the same file, so Favorites
// holds one file.
TEST_F(ProjectEntries, TheThumbnailIsSavedAsABitmapUnderOneNameForTheSession) {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::blue);
  m_project.Thumbnail = image;
  m_project.AddToHistory();
  m_project.AddToBookmarks();
  m_project.AddToBookmarks();
  ASSERT_EQ(m_history.size(), 1);
  ASSERT_EQ(m_bookmarks.size(), 2);
  const QString folder = m_home.path() + "/BRIVEL/Velmora61/Thumbnails/User/";
  const QString history = m_history[0][2];
  const QString bookmark = m_bookmarks[0][2];
  EXPECT_EQ(history, folder + "History/" + m_project.ThumbnailFileName);
  EXPECT_EQ(bookmark, folder + "Favorites/" + m_project.ThumbnailFileName);
  EXPECT_EQ(m_bookmarks[1][2], bookmark);
  EXPECT_TRUE(m_project.ThumbnailFileName.endsWith(".bmp"));
  EXPECT_EQ(m_project.ThumbnailFileName.size(), 20);
  QImage saved(bookmark, "BMP");
  EXPECT_EQ(saved.size(), QSize(4, 3));
  EXPECT_EQ(QFileInfo(history).size(), QFileInfo(bookmark).size());
  EXPECT_EQ(QDir(folder + "Favorites").entryList(QDir::Files).size(), 1);
}

}  // namespace velmora
