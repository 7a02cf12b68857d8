// Navigation against the test server: the view commands, the guided navigations, the camera
// and context switches on the wire; the lists of roads, flypaths, vehicles, cameras and
// contexts parsed from their replies; the permission word switching the modules; the mode
// reported by the simulation status and the data codes.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "ScriptHost.h"
#include "modules/CameraContexts.h"
#include "contentlist/ContentListUnit.h"
#include "modules/GuidedNavigation.h"
#include "modules/NavigationModule.h"
#include "modules/PathContents.h"
#include "project/ActionUnit.h"
#include "project/ProjectUnit.h"
#include "CasePrinting.h"

namespace velmora {

namespace {

// A content body written with the client's own blob writers.
class Body {
 public:
  // Each Body owns one blob, empty at first. The writers below append to it in the order they are
  // called, so a chain such as I32(2).S("A") lays out the fields in the order the reply parser
  // reads them.
  Body() : m_blob(NewBlob()) {}
  Body& I32(int32_t v) { kyrn_api.kyrn_blob_write_int32(m_blob.get(), v); return *this; }
  Body& U8(uint8_t v) { kyrn_api.kyrn_blob_write_uint8(m_blob.get(), v); return *this; }
  Body& F(float v) { kyrn_api.kyrn_blob_write_float(m_blob.get(), v); return *this; }
  // Strings go through the client's own WriteBlobString, so the body holds them exactly as the
  // client itself writes them.
  Body& S(const QString& v) { WriteBlobString(m_blob.get(), v, "write"); return *this; }
  // Leaves the last `count` bytes out of the body.
  Body& Cut(size_t count) { m_cut += count; return *this; }
  // The cut is applied only here, when the bytes are copied out, so Cut may stand anywhere in a
  // chain and several cuts add up. A 10-byte blob with Cut(2) yields 8 bytes. A cut at or above
  // the size yields an empty vector instead of wrapping the unsigned subtraction.
  std::vector<uint8_t> Bytes() const {
    uint8_t* data = nullptr;
    kyrn_api.kyrn_blob_get_pointer(m_blob.get(), &data);
    const size_t size = size_t(kyrn_api.kyrn_blob_get_size(m_blob.get()));
    return std::vector<uint8_t>(data, data + (size > m_cut ? size - m_cut : 0));
  }

 private:
  // The created handle is wrapped at once in TKyrnBlobPtr, which then holds the blob for the
  // Body's lifetime.
  static TKyrnBlobPtr NewBlob() {
    kyrn_blob* blob = nullptr;
    kyrn_api.kyrn_blob_create(&blob);
    return TKyrnBlobPtr(blob);
  }
  TKyrnBlobPtr m_blob;
  // Bytes to drop from the end, summed over every Cut call.
  size_t m_cut = 0;
};

// Builds the expected four bytes of an int field without the blob writer, most significant byte
// first: Int(2) is {0, 0, 0, 2} and Int(-1) is four 0xFF bytes.
std::vector<uint8_t> Int(int32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// Concatenates the parts in order. The drive fields are built as one byte, an int, one byte, an
// int: Join({{0}, Int(1), {0}, Int(2)}) gives ten bytes.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Script lines that print every item of the five lists, one line per item.
const char* const kPrintLists = R"(
  void main() {
    for (int i = 0; i < Project.Cameras.Count; i++) Script.Print("camera " + Project.Cameras.Camera(i).Name);
    for (int i = 0; i < Project.Contexts.Count; i++) Script.Print("context " + Project.Contexts.Context(i).Name);
    for (int i = 0; i < Project.Vehicles.Count; i++) Script.Print("vehicle " + Project.Vehicles.Vehicle(i).Name);
    for (int i = 0; i < Project.Flypaths.Count; i++) {
      Flypath@ f = Project.Flypaths.Flypath(i);
      Script.Print("flypath " + f.Name + " " + f.Index + " " + f.Length + " " + f.Speed + " " + f.Altitude);
    }
    for (int i = 0; i < Project.Roads.Count; i++) {
      Road@ r = Project.Roads.Road(i);
      Script.Print("road " + r.Name + " " + r.Index + " " + r.Length + " " + r.Speed + " " + r.Altitude + " " +
                   (r.Offroad ? "offroad" : "paved"));
    }
  })";

class NavigationSession : public ServerTest {
 protected:
  // Each test starts connected, with the project wired to the connection and exposed to the script
  // host as Project, and with the five lists filled from the test server's default replies.
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Connect());
    m_project.Init(*m_connection);
    m_project.Register(*m_host);
    // Content types as the reply cases below use them: 7 cameras, 8 roads, 9 vehicles, 10
    // flypaths, 13 contexts.
    for (int type : {7, 8, 9, 10, 13}) m_project.UpdateContent(type);
    // Draining the log here lets every test expect only the commands its own calls sent.
    CommandLog();  // the opening requests
  }
  void TearDown() override {
    // Script events are cleared while the project and host still exist, before the base teardown
    // runs; the last test attaches an OnModeChange handler.
    m_project.ClearScriptEvents();
    ServerTest::TearDown();
  }

  // Both reach the modules directly, bypassing the script layer, and assume the slot holds a
  // module of that class.
  TNavigationModule& Navigation() { return *m_project.Actions->ModuleAs<TNavigationModule>(TModuleSlot::Navigation); }
  TContextModule& Context() { return *m_project.Actions->ModuleAs<TContextModule>(TModuleSlot::Context); }
  template <class ListClass>
  TProjectContent* Item(TContentSlot slot, int index) {
    // at() throws std::out_of_range for an index past the list, which fails the test instead of
    // reading beyond it. The item comes back as TProjectContent for the caller to cast to its own
    // type.
    return static_cast<TProjectContent*>(m_project.ContentList->ListAs<ListClass>(slot)->Items().at(index));
  }

  // Runs `body` as the script's main with N standing for the navigation module.
  bool Script(const std::string& body) {
    // Returns false when the script does not run through, which includes a call refused with an
    // exception. Callers print m_host.Log() to show why.
    return m_host.Run("void main() { VelmoraNavigationModule@ N = Project.Actions.Navigation; " + body + " }");
  }
  void SetPermissions(uint16_t word) {
    // The word travels big-endian in content type 6: 0x0041 becomes {0x00, 0x41}.
    SetContent(6, 2, {uint8_t(word >> 8), uint8_t(word)});
    m_project.UpdateContent(6);
    // Drains the requests the update caused, so the gated calls are checked against an empty log.
    CommandLog();
  }
  QStringList Lists() {
    // Only the lines this run prints are returned: the count before it is remembered and
    // mid(before) skips earlier output. The run is checked with a non-fatal expect, so a failing
    // script still returns what it printed.
    const qsizetype before = m_host.Printed().size();
    EXPECT_TRUE(m_host.Run(kPrintLists)) << m_host.Log().toStdString();
    return m_host.Printed().mid(before);
  }
  TProject m_project;
  TestScriptHost m_host;
};

// One script call and the single command, by code and field bytes, that it must send.
struct WireCase {
  const char* script;
  uint8_t command;
  std::vector<uint8_t> fields;
};

}  // namespace

// The default contents: cameras Entrance, Bridge, Tower; roads Main street (1), Forest track
// (2, off-road); vehicles Car (1), Bus (2); flypath Overview (1); contexts Existing, Project.
TEST_F(NavigationSession, EveryScriptCallSendsItsCommand) {
  // A guided start sends the item's index from its reply, not its position: Flypath(0) is Overview
  // with index 1, and Road(1) is Forest track with index 2. Cameras and contexts go by position,
  // so Camera(2) sends Int(2). The drive sends the road's off-road byte, the road index, the
  // direction byte and the vehicle index. All four stops share code 18.
  const WireCase cases[] = {
      {"N.MoveIn();", 0, {}},
      {"N.MoveOut();", 1, {}},
      {"N.MoveUp();", 2, {}},
      {"N.MoveDown();", 3, {}},
      {"N.MoveLeft();", 4, {}},
      {"N.MoveRight();", 5, {}},
      {"N.RotateUp();", 6, {}},
      {"N.RotateDown();", 7, {}},
      {"N.RotateLeft();", 8, {}},
      {"N.RotateRight();", 9, {}},
      {"N.StopMovements();", 10, {}},
      {"N.LockHorizontal(true);", 113, Int(1)},
      {"N.LockHorizontal(false);", 113, Int(0)},
      {"N.JumpToCamera(Project.Cameras.Camera(2));", 12, Int(2)},
      {"N.StartWalk();", 16, {}},
      {"N.StartFly(Project.Flypaths.Flypath(0));", 14, Int(1)},
      {"N.StartTravel(Project.Roads.Road(1));", 13, Int(2)},
      {"N.StartDrive(Project.Roads.Road(0), false, Project.Vehicles.Vehicle(1));", 15,
       Join({{0}, Int(1), {0}, Int(2)})},
      {"N.StopWalk();", 18, {}},
      {"N.StopFly();", 18, {}},
      {"N.StopTravel();", 18, {}},
      {"N.StopDrive();", 18, {}},
      {"Project.Actions.Context.ChangeContext(Project.Contexts.Context(1));", 21, Int(1)},
  };
  // The log is drained after each row, so each call must send exactly one command. The first
  // script that fails ends the test.
  for (const WireCase& row : cases) {
    SCOPED_TRACE(row.script);
    ASSERT_TRUE(Script(row.script)) << m_host.Log().toStdString();
    EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>({Program(row.command, row.fields)}));
  }
}

// The lines follow the print script's order, not the server's. The flypath line reads index 1,
// length 0, speed 25, altitude 120: a flypath reply carries no length, so it prints 0.
TEST_F(NavigationSession, TheDefaultContentsAreListedWithTheirFields) {
  EXPECT_EQ(Lists(), QStringList({"camera Entrance", "camera Bridge", "camera Tower", "context Existing",
                                  "context Project", "vehicle Car", "vehicle Bus", "flypath Overview 1 0 25 120",
                                  "road Main street 1 420.5 13.5 1.75 paved",
                                  "road Forest track 2 980 8.25 1.75 offroad"}));
}

namespace {

using kyrn_testing::PrintTo;  // the cases show readably in failures

// One reply body for one content type, the error UpdateContent must raise, and the lines of that
// type the lists must show afterwards.
struct NavigationReplyCase {
  const char* name;
  uint8_t type;
  std::function<void(Body&)> body;  // none: an empty body
  std::string error;        // empty: parsed
  QStringList listed;       // what the lists hold afterwards, of this type
  const char* prefix;       // the lines of the type in Lists()
};

class ContentBodies : public NavigationSession, public ::testing::WithParamInterface<NavigationReplyCase> {};

}  // namespace

// An item joins its list only once all its fields are read. Whatever was parsed before the failing
// read stays, and the item being read is dropped.
TEST_P(ContentBodies, FillTheirListAndACutReplyKeepsTheItemsBeforeTheCut) {
  const NavigationReplyCase& row = GetParam();
  Body body;
  if (row.body) row.body(body);
  SetContent(row.type, 1, body.Bytes());
  // ErrorOf gives the error text the update raised, empty when the body parses.
  EXPECT_EQ(ErrorOf([&] { m_project.UpdateContent(row.type); }), row.error);
  // The anchored pattern keeps only this type's lines, so the other lists' defaults do not disturb
  // the comparison.
  EXPECT_EQ(Lists().filter(QRegularExpression(QString("^") + row.prefix + " ")), row.listed);
}

// A negative count, as in cameras_none, is read as no items without an error. One or two U8 bytes
// are too short for the int32 count. In contexts_cut, Cut(2) removes the tail of Second, so First
// alone is kept. A vehicle is a name then an index, so vehicles_cut_after_second_name keeps Car
// and drops Bus. A flypath is name, index, speed and altitude. A road adds length before speed and
// an off-road byte after altitude. With a count of 1, every cut leaves the list empty.
INSTANTIATE_TEST_SUITE_P(
    Navigation, ContentBodies,
    ::testing::Values(
        NavigationReplyCase{"cameras", 7, [](Body& b) { b.I32(3).S("A").S("B").S("A"); }, "", {"camera A", "camera B", "camera A"},
                  "camera"},
        NavigationReplyCase{"cameras_none", 7, [](Body& b) { b.I32(-2); }, "", {}, "camera"},
        NavigationReplyCase{"cameras_no_count", 7, [](Body& b) { b.U8(0).U8(0); }, "Impossible to read the number of cameras.", {}, "camera"},
        NavigationReplyCase{"cameras_cut", 7, [](Body& b) { b.I32(5).S("A"); }, "Impossible to read the camera name.", {"camera A"},
                  "camera"},
        NavigationReplyCase{"contexts_cut", 13, [](Body& b) { b.I32(2).S("First").S("Second").Cut(2); },
                  "Impossible to read the context name.", {"context First"}, "context"},
        NavigationReplyCase{"contexts_no_count", 13, nullptr, "Impossible to read the number of contexts.", {}, "context"},
        NavigationReplyCase{"vehicles_none", 9, [](Body& b) { b.I32(0); }, "", {}, "vehicle"},
        NavigationReplyCase{"vehicles_cut_after_second_name", 9, [](Body& b) { b.I32(2).S("Car").I32(4).S("Bus"); },
                  "Impossible to read the vehicle index.", {"vehicle Car"}, "vehicle"},
        NavigationReplyCase{"vehicles_no_name", 9, [](Body& b) { b.I32(1); }, "Impossible to read the vehicle name.", {},
                  "vehicle"},
        NavigationReplyCase{"vehicles_no_count", 9, [](Body& b) { b.U8(1); }, "Impossible to read the number of vehicles.", {}, "vehicle"},
        NavigationReplyCase{"flypaths", 10, [](Body& b) { b.I32(2).S("High").I32(3).F(40).F(300).S("Low").I32(0).F(5).F(10); }, "",
                  {"flypath High 3 0 40 300", "flypath Low 0 0 5 10"}, "flypath"},
        NavigationReplyCase{"flypaths_no_count", 10, nullptr, "Impossible to read the number of flypaths and offroad points.", {},
                  "flypath"},
        NavigationReplyCase{"flypaths_cut_index", 10, [](Body& b) { b.I32(1).S("High"); }, "Impossible to read the flypath index.",
                  {}, "flypath"},
        NavigationReplyCase{"flypaths_cut_speed", 10, [](Body& b) { b.I32(1).S("High").I32(3); },
                  "Impossible to read the flypath default travel speed.", {}, "flypath"},
        NavigationReplyCase{"flypaths_cut_altitude", 10, [](Body& b) { b.I32(1).S("High").I32(3).F(1); },
                  "Impossible to read the flypath default travel altitutde.", {}, "flypath"},
        // Only the byte 1 means off-road.
        NavigationReplyCase{"roads", 8,
                  [](Body& b) { b.I32(3).S("A").I32(7).F(10).F(2).F(1).U8(1).S("B").I32(8).F(20).F(3).F(0).U8(2)
                      .S("C").I32(0).F(0).F(0).F(0).U8(0); },
                  "", {"road A 7 10 2 1 offroad", "road B 8 20 3 0 paved", "road C 0 0 0 0 paved"}, "road"},
        NavigationReplyCase{"roads_no_count", 8, nullptr, "Impossible to read the number of roads and offroad points.", {}, "road"},
        NavigationReplyCase{"roads_no_name", 8, [](Body& b) { b.I32(1); }, "Impossible to read the road name.", {}, "road"},
        NavigationReplyCase{"roads_cut_index", 8, [](Body& b) { b.I32(1).S("A"); }, "Impossible to read the road index.", {}, "road"},
        NavigationReplyCase{"roads_cut_length", 8, [](Body& b) { b.I32(1).S("A").I32(1); }, "Impossible to read the road length.", {},
                  "road"},
        NavigationReplyCase{"roads_cut_speed", 8, [](Body& b) { b.I32(1).S("A").I32(1).F(1); },
                  "Impossible to read the road default travel speed.", {}, "road"},
        NavigationReplyCase{"roads_cut_altitude", 8, [](Body& b) { b.I32(1).S("A").I32(1).F(1).F(1); },
                  "Impossible to read the road default travel altitutde.", {}, "road"},
        NavigationReplyCase{"roads_cut_offroad", 8, [](Body& b) { b.I32(2).S("A").I32(1).F(1).F(1).F(1).U8(0).S("B").I32(2).F(1).F(1).F(1); },
                  "Impossible to read the road offroad flag.", {"road A 1 1 1 1 paved"}, "road"}),
    kyrn_testing::CaseName());

TEST_F(NavigationSession, TheDriveCarriesOffroadIndexDirectionAndVehicle) {
  // Track has index 7 and off-road byte 1, Street has index 4 and byte 0, and Truck has index 3.
  SetContent(8, 1, Body().I32(2).S("Track").I32(7).F(1).F(1).F(1).U8(1).S("Street").I32(4).F(1).F(1).F(1).U8(0).Bytes());
  SetContent(9, 1, Body().I32(1).S("Truck").I32(3).Bytes());
  m_project.UpdateContent(8);
  m_project.UpdateContent(9);
  CommandLog();
  ASSERT_TRUE(Script("N.StartDrive(Project.Roads.Road(0), true, Project.Vehicles.Vehicle(0));")) << m_host.Log().toStdString();
  ASSERT_TRUE(Script("N.StartDrive(Project.Roads.Road(1), false, Project.Vehicles.Vehicle(0));"));
  // The first byte follows the road's off-road flag and the sixth the direction argument. The
  // permission cases, where an off-road road goes with false, tell the two apart.
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>({Program(15, {0x01, 0, 0, 0, 7, 0x01, 0, 0, 0, 3}),
                                                       Program(15, {0x00, 0, 0, 0, 4, 0x00, 0, 0, 0, 3})}));
}

TEST_F(NavigationSession, CamerasAreNamedByPositionAndItemsNotInTheListAreRefused) {
  // The duplicate name Same sits at positions 0 and 2.
  SetContent(7, 1, Body().I32(3).S("Same").S("Other").S("Same").Bytes());
  m_project.UpdateContent(7);
  CommandLog();
  ASSERT_TRUE(Script("N.JumpToCamera(Project.Cameras.Camera(2)); N.JumpToCamera(Project.Cameras.Camera(0));"));
  // The jumps send 2 and 0, so cameras are identified by position and duplicates never collide.
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>({Program(12, Int(2)), Program(12, Int(0))}));

  // A camera of the previous reply stays a live object but is no longer in the list.
  TProjectContent* earlier = Item<TCameraList>(TContentSlot::Cameras, 1);
  // A second update rebuilds the list. The pointer taken from the first list still passes IsLive
  // below, yet it is refused with the same message as null.
  m_project.UpdateContent(7);
  CommandLog();
  EXPECT_EQ(ErrorOf([&] { Navigation().Camera().ChangeCamera(static_cast<TCameraContent*>(earlier)); }),
            "Camera value is invalid.");
  EXPECT_EQ(ErrorOf([&] { Navigation().Camera().ChangeCamera(nullptr); }), "Camera value is invalid.");
  EXPECT_EQ(ErrorOf([&] { Context().ChangeContext(nullptr); }), "Context value is invalid.");
  EXPECT_TRUE(TKyrnLiveObjects::IsLive(earlier));
  // None of the refused calls sent a command.
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>());
}

TEST_F(NavigationSession, StartsWithoutAValidItemSendNothing) {
  // The road Zero has index 0, the vehicles Zero and Van have indices 0 and 5, and the flypath
  // Zero has index -1; these are the items the calls below refuse.
  SetContent(8, 1, Body().I32(1).S("Zero").I32(0).F(1).F(1).F(1).U8(0).Bytes());
  SetContent(9, 1, Body().I32(2).S("Zero").I32(0).S("Van").I32(5).Bytes());
  SetContent(10, 1, Body().I32(1).S("Zero").I32(-1).F(1).F(1).Bytes());
  for (int type : {8, 9, 10}) m_project.UpdateContent(type);
  CommandLog();
  auto* road = static_cast<TRoadContent*>(Item<TRoadList>(TContentSlot::Roads, 0));
  auto* flypath = static_cast<TFlypathContent*>(Item<TFlypathList>(TContentSlot::Flypaths, 0));
  auto* vehicle0 = static_cast<TVehicleContent*>(Item<TVehicleList>(TContentSlot::Vehicles, 0));
  auto* vehicle5 = static_cast<TVehicleContent*>(Item<TVehicleList>(TContentSlot::Vehicles, 1));
  TRoadContent good("Good", 0, 3, 1, 1, 1, false);
  struct Refusal {
    std::function<void()> call;
    std::string error;
  };
  // The null checks come before the validity checks. With the Good road and no vehicle, the
  // message names the missing vehicle. The combined message appears only when both are given.
  const Refusal refusals[] = {
      {[&] { Navigation().Travel().StartTravel(road); }, "Road value is invalid."},
      {[&] { Navigation().Travel().StartTravel(nullptr); }, "Road value is not assigned."},
      {[&] { Navigation().Fly().StartFly(flypath); }, "Flypath value is invalid."},
      {[&] { Navigation().Fly().StartFly(nullptr); }, "Flypath value is not assigned."},
      {[&] { Navigation().Drive().StartDrive(nullptr, false, nullptr); }, "Road value is not assigned."},
      {[&] { Navigation().Drive().StartDrive(&good, false, nullptr); }, "Vehicle value is not assigned."},
      {[&] { Navigation().Drive().StartDrive(&good, false, vehicle0); }, "Road or Vehicle value is invalid."},
      {[&] { Navigation().Drive().StartDrive(road, true, vehicle5); }, "Road or Vehicle value is invalid."},
  };
  for (const Refusal& refusal : refusals) EXPECT_EQ(ErrorOf(refusal.call), refusal.error);
  // In a script the refusal is an exception of the call.
  EXPECT_FALSE(Script("N.StartTravel(Project.Roads.Road(0));"));
  EXPECT_FALSE(Script("N.StartFly(null);"));
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>());
}

namespace {

struct GateCase {
  const char* name;
  uint16_t word;
  // Enabled: camera, walk, fly, travel, drive, context.
  std::vector<bool> enabled;
};

class NavigationPermissions : public NavigationSession, public ::testing::WithParamInterface<GateCase> {};

}  // namespace

// Camera is on for every word; each of the other five is switched by a single bit.
TEST_P(NavigationPermissions, TheWordSwitchesTheGuidedNavigationsAndTheContexts) {
  const GateCase& row = GetParam();
  SetPermissions(row.word);
  ASSERT_TRUE(m_host.Run(R"(
    string B(bool on) { return on ? "1" : "0"; }
    void main() {
      VelmoraNavigationModule@ N = Project.Actions.Navigation;
      Script.Print(B(N.IsCameraEnabled()) + B(N.IsWalkEnabled()) + B(N.IsFlyEnabled()) + B(N.IsTravelEnabled()) +
                   B(N.IsDriveEnabled()) + B(Project.Actions.Context.Enabled));
    })"))
      << m_host.Log().toStdString();
  // The flags print in the order of `enabled`, so the travel word 0x0001 expects "100100".
  QString expected;
  for (bool on : row.enabled) expected += on ? "1" : "0";
  EXPECT_EQ(m_host.Printed().last(), expected);

  // Each call goes out only while its module is enabled; a disabled module also ignores an
  // argument it would refuse.
  struct Gated {
    const char* script;
    size_t module;  // index in `enabled`
    TLoggedCommand sent;
  };
  // The drive here takes the off-road Forest track (index 2) with direction false and Car (index
  // 1), giving {1}, Int(2), {0}, Int(1).
  const Gated calls[] = {
      {"N.JumpToCamera(Project.Cameras.Camera(1));", 0, Program(12, Int(1))},
      {"N.StartWalk();", 1, Program(16)},
      {"N.StopWalk();", 1, Program(18)},
      {"N.StartFly(Project.Flypaths.Flypath(0));", 2, Program(14, Int(1))},
      {"N.StopFly();", 2, Program(18)},
      {"N.StartTravel(Project.Roads.Road(0));", 3, Program(13, Int(1))},
      {"N.StopTravel();", 3, Program(18)},
      {"N.StartDrive(Project.Roads.Road(1), false, Project.Vehicles.Vehicle(0));", 4,
       Program(15, Join({{1}, Int(2), {0}, Int(1)}))},
      {"N.StopDrive();", 4, Program(18)},
      {"Project.Actions.Context.ChangeContext(Project.Contexts.Context(0));", 5, Program(21, Int(0))},
  };
  // A disabled module's call still succeeds as a script; it only sends nothing.
  for (const Gated& call : calls) {
    SCOPED_TRACE(call.script);
    ASSERT_TRUE(Script(call.script)) << m_host.Log().toStdString();
    const bool on = row.enabled[call.module];
    EXPECT_EQ(CommandLog(), on ? std::vector<TLoggedCommand>({call.sent}) : std::vector<TLoggedCommand>());
  }
  // Null refuses the call while the module is enabled, so the script fails. While the module is
  // disabled the call returns quietly, which means the enabled check comes before the argument
  // check.
  const bool flyOff = !row.enabled[2], contextOff = !row.enabled[5];
  EXPECT_EQ(Script("N.StartFly(null);"), flyOff);
  EXPECT_EQ(Script("Project.Actions.Context.ChangeContext(null);"), contextOff);
  // The view commands go out whatever the word.
  ASSERT_TRUE(Script("N.MoveIn();"));
  // Command 0 is the only entry, because the earlier loop left the log empty.
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>({Program(0)}));
}

// 0x0001 is travel, 0x0002 fly, 0x0004 drive, 0x0008 walk and 0x0040 context. 0xFFB0 sets every
// other bit and none of these five, so only the camera stays on.
INSTANTIATE_TEST_SUITE_P(
    Navigation, NavigationPermissions,
    ::testing::Values(GateCase{"none", 0, {true, false, false, false, false, false}},
                      GateCase{"travel", 0x0001, {true, false, false, true, false, false}},
                      GateCase{"fly", 0x0002, {true, false, true, false, false, false}},
                      GateCase{"drive", 0x0004, {true, false, false, false, true, false}},
                      GateCase{"walk", 0x0008, {true, true, false, false, false, false}},
                      GateCase{"context", 0x0040, {true, false, false, false, false, true}},
                      GateCase{"other_bits", 0xFFB0, {true, false, false, false, false, false}},
                      GateCase{"all", 0xFFFF, {true, true, true, true, true, true}}),
    kyrn_testing::CaseName());

// The first script prints the starting mode, 0. The final check of eight lines shows that nothing
// else is printed until the second script attaches its handler.
TEST_F(NavigationSession, TheModeComesSilentlyWithTheStatusAndWithAnEventFromTheDataCodes) {
  ASSERT_TRUE(m_host.Run(R"(
    void ModeChanged(VelmoraNavigationModule@ Caller, NavigationMode Mode) {
      Script.Print("event " + int(Mode) + " " + (Caller is Project.Actions.Navigation ? "navigation" : "other"));
    }
    void main() { Script.Print("mode " + int(Project.Actions.Navigation.Mode)); })"))
      << m_host.Log().toStdString();
  EXPECT_EQ(m_host.Printed(), QStringList({"mode 0"}));

  // Without a handler the codes only update the mode.
  m_project.HandleUpdate(*TKyrnDataStreamChunk::Create("velmora", 6, nullptr, 0));
  // The chunk with code 6 and no payload sets ModeTravel.
  EXPECT_EQ(Navigation().Mode(), ModeTravel);

  // The status body's first byte is the mode, and its second switches TrafficEnabled, here to
  // true.
  SetContent(5, 1, {ModeWalk, 1, 0});
  m_project.UpdateContent(5);
  EXPECT_EQ(Navigation().Mode(), ModeWalk);
  EXPECT_TRUE(m_project.TrafficEnabled);
  // A status without its first byte leaves the mode as it was.
  SetContent(5, 1, {});
  // The empty status fails on its first read.
  EXPECT_EQ(ErrorOf([&] { m_project.UpdateContent(5); }), "Impossible to read the new navigation mode.");
  EXPECT_EQ(Navigation().Mode(), ModeWalk);

  ASSERT_TRUE(m_host.Run(R"(
    void ModeChanged(VelmoraNavigationModule@ Caller, NavigationMode Mode) {
      Script.Print("event " + int(Mode) + " " + (Mode == NavigationMode::Fly ? "fly" : "-"));
    }
    void main() { @Project.Actions.Navigation.OnModeChange = @ModeChanged; })"))
      << m_host.Log().toStdString();
  // The data codes arrive through the data stream, a payload or not.
  for (uint8_t code : {5, 6, 7, 7, 8, 9, 10}) PushData("velmora", code, code == 8 ? std::vector<uint8_t>{1, 2} : std::vector<uint8_t>{});
  // The pushed codes arrive asynchronously, so the test keeps dispatching until eight lines are
  // printed: the earlier mode line and one event per code.
  SpinUntil([&] {
    m_project.DispatchData();
    return m_host.Printed().size() >= 8;
  });
  // Each event carries the mode equal to its code, 7 being Fly. The repeated 7 raises a second
  // event, and code 8 with a two-byte payload still gives its event.
  EXPECT_EQ(m_host.Printed().mid(1), QStringList({"event 5 -", "event 6 -", "event 7 fly", "event 7 fly", "event 8 -",
                                                  "event 9 -", "event 10 -"}));
  // After the last code, 10, the mode is ModeScript.
  EXPECT_EQ(Navigation().Mode(), ModeScript);
}

}  // namespace velmora
