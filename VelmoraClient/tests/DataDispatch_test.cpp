// The dispatch of data updates: origins and codes, the control codes with the jump to the
// start position, error reports, failing updates, the time budget of one call.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

#include "ClientFixture.h"
#include "ProjectFixture.h"
#include "ScriptHost.h"
#include "connection/Commandsunit.h"
#include "contentlist/ContentListUnit.h"
#include "project/ActionUnit.h"
#include "project/DataDispatch.h"
#include "project/ProjectUnit.h"
#include "streams/DataUpdates.h"
#include "utils/Utils.h"
#include "CasePrinting.h"
#include <kyrn_toolkit/TurnClock.h>

namespace velmora {

namespace {

// The lines of the category "velmora.data" written while it lives.
class DataLog {
 public:
  // The lines live in static storage shared by every DataLog, so each construction starts from an
  // empty list; the debug rule makes the category's debug messages reach the handler, and the
  // handler in place before is kept for the destructor.
  DataLog() {
    s_lines.clear();
    QLoggingCategory::setFilterRules("velmora.data.debug=true");
    m_previous = qInstallMessageHandler(&Collect);
  }
  // Puts back the handler that was in place before this one, then drops the filter rule, so later
  // tests see the normal message handling again.
  ~DataLog() {
    qInstallMessageHandler(m_previous);
    QLoggingCategory::setFilterRules(QString());
  }
  // Hands out a copy taken under the lock, so callers can read it while new messages are still
  // being collected.
  QStringList Lines() const {
    std::lock_guard guard(s_lock);
    return s_lines;
  }
  bool Has(const QString& line) const { return Lines().contains(line); }

 private:
  // Messages of every other category, and messages without a category, are dropped here and not
  // passed on to the previous handler.
  static void Collect(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (context.category == nullptr || QString(context.category) != "velmora.data") return;
    std::lock_guard guard(s_lock);
    s_lines << message;
  }
  // The lock and the list are static because a Qt message handler is a plain function with no
  // object; inline lets them be defined in the class.
  static inline std::mutex s_lock;
  static inline QStringList s_lines;
  QtMessageHandler m_previous;
};

// Writes the value as four bytes, most significant first: 90 gives {0, 0, 0, 90}, and 0x01020304
// gives {1, 2, 3, 4}.
std::vector<uint8_t> U32(uint32_t value) {
  return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// Builds one update from its origin, its code and its payload; the default empty payload gives a
// chunk of size 0.
TKyrnDataChunkPtr Update(const QString& origin, uint8_t code, const std::vector<uint8_t>& payload = {}) {
  return TKyrnDataStreamChunk::Create(origin, code, payload.data(), payload.size());
}

class Dispatch : public BoundLibraries {
 protected:
  // GiveSessionObjects wires the project to the session objects of the bound libraries before the
  // clocks are replaced.
  void SetUp() override {
    GiveSessionObjects(m_project);
    // Still clocks and a turn without end: one call dispatches all it is given however slow the
    // machine is; the tests of the call's budget set clocks of their own.
    m_project.Clock = [] { return int64_t(0); };
    m_project.DispatchClock = [] { return int64_t(0); };
    kyrn::ui::TurnClock::setBudgetNs(std::numeric_limits<uint64_t>::max());
  }
  // The turn budget is static, so it is set back to the default here, or a test with a huge or
  // zero budget would change the next test.
  void TearDown() override { kyrn::ui::TurnClock::setBudgetNs(kyrn::ui::TurnClock::k_budgetNs); }
  // Goes straight to HandleUpdate and skips the queue and the time budget, so failures reach the
  // test as exceptions.
  void Handle(const QString& origin, uint8_t code, const std::vector<uint8_t>& payload = {}) {
    m_project.HandleUpdate(*Update(origin, code, payload));
  }
  // DispatchFrom pulls updates through the given function until its budget is spent; whatever is
  // left stays in m_queue for the next call.
  void DispatchQueue() {
    m_project.DispatchFrom([this] { return m_queue.Pop(); });
  }

  TProject m_project;
  TKyrnDataUpdateQueue m_queue;
  DataLog m_log;
};

}  // namespace

TEST_F(Dispatch, TheOriginChoosesTheBranch) {
  struct OriginCase {
    const char* origin;
    const char* branch;  // what code 1 does: save status, control status, or the plug-in route
  };
  const OriginCase cases[] = {{"KYRN", "save"},         {"kyrnExt", "save"},  {"kyrn", "save"},
                              {"Velmora", "control"},   {"VELMORA", "control"}, {"velmora2", "plugin"},
                              {"", "plugin"},           {"myplugin", "plugin"}};
  // Each row first resets both fields, so a row only shows what its own code-1 update changed.
  for (const OriginCase& row : cases) {
    SCOPED_TRACE(row.origin);
    m_project.SaveInProgress = false;
    m_project.ControlStatus = ControlAlways;
    Handle(row.origin, 1);
    EXPECT_EQ(m_project.SaveInProgress, QString(row.branch) == "save");
    EXPECT_EQ(m_project.ControlStatus, QString(row.branch) == "control" ? ControlOnRequestInactive : ControlAlways);
  }
  // Code 1 from a kyrn origin sets SaveInProgress, and code 2 from the same origin clears it
  // again.
  Handle("kyrn", 1);
  Handle("kyrn", 2);
  EXPECT_FALSE(m_project.SaveInProgress);
  // An unknown code still writes the general processing line as well as the unrecognized line.
  Handle("Kyrn", 3);
  EXPECT_TRUE(m_log.Has("Unrecognized kyrn data. Code: 3"));
  EXPECT_TRUE(m_log.Has("Processing data. Code: 3"));
}

TEST_F(Dispatch, ProgramCodesReachTheirOwnersAndOthersOnlyWriteALine) {
  // Codes 21 and 19 switch traffic and environment on; codes 22 and 20 switch them off; code 4
  // sets the control status to always.
  Handle("velmora", 21);
  EXPECT_TRUE(m_project.TrafficEnabled);
  Handle("velmora", 19);
  EXPECT_TRUE(m_project.EnvironmentEnabled);
  Handle("velmora", 22);
  Handle("velmora", 20);
  EXPECT_FALSE(m_project.TrafficEnabled);
  EXPECT_FALSE(m_project.EnvironmentEnabled);
  Handle("velmora", 4);
  EXPECT_EQ(m_project.ControlStatus, ControlAlways);

  QStringList added, removed;
  // Each handler records the size of the blob it gets; the sizes 3 and 1 show that the whole
  // payload of codes 32 and 33 is passed on.
  m_project.OnAddInfoMessage = [&](kyrn_blob* blob) { added << QString::number(kyrn_api.kyrn_blob_get_size(blob)); };
  m_project.OnRemoveInfoMessage = [&](kyrn_blob* blob) { removed << QString::number(kyrn_api.kyrn_blob_get_size(blob)); };
  Handle("velmora", 32, {1, 2, 3});
  Handle("velmora", 33, {9});
  EXPECT_EQ(added, QStringList({"3"}));
  EXPECT_EQ(removed, QStringList({"1"}));

  // Codes without a handler: the codes nobody uses (46 among the conference's).
  for (uint8_t code : {12, 42, 46, 200}) {
    Handle("velmora", code, {1, 2, 3, 4});
    EXPECT_TRUE(m_log.Has("Unrecognized Velmora data. Code: " + QString::number(code))) << int(code);
  }
  EXPECT_EQ(m_project.ControlStatus, ControlAlways);
}

// A code-2 update takes its four bytes as the control length and stamps the start time from Clock:
// with Clock at 5000 and U32(90), the length is 90 and the start is 5000.
TEST_F(Dispatch, ControlCodesStoreTheLengthAndAnEmptyPayloadChangesNothing) {
  int64_t now = 5000;
  m_project.Clock = [&] { return now; };
  Handle("velmora", 2, U32(90));
  EXPECT_EQ(m_project.ControlStatus, ControlOnRequestPending);
  EXPECT_EQ(m_project.ControlLength, 90u);
  EXPECT_EQ(m_project.ControlStartTime, 5000);
  // A code-3 update with an empty payload throws before touching any field, so the pending status
  // and the length of 90 survive.
  EXPECT_EQ(ErrorOf([&] { Handle("velmora", 3); }), "Impossible to read a data update size.");
  EXPECT_EQ(m_project.ControlStatus, ControlOnRequestPending);
  EXPECT_EQ(m_project.ControlLength, 90u);
}

TEST_F(Dispatch, ErrorReportsOnlyWriteLines) {
  // The first payload byte selects the report: 153 names the failed model addition, and an
  // unlisted value such as 7 is logged as an unknown code.
  Handle("velmora", 59, {153});
  EXPECT_TRUE(m_log.Has("Impossible to add the new model to the project"));
  Handle("velmora", 59, {7});
  EXPECT_TRUE(m_log.Has("Unknown error code. Code: 7"));
  const qsizetype before = m_log.Lines().size();
  std::vector<uint8_t> edit = {150};
  for (uint8_t byte : U32(77)) edit.push_back(byte);
  // Byte 150 is followed here by the four-byte id 77 written with U32.
  Handle("velmora", 59, edit);  // no model has the id: nothing but the processing line
  // The count grows by exactly one line, the processing line, so no report line was written for
  // the unknown id.
  EXPECT_EQ(m_log.Lines().size(), before + 1);
  // Byte 159 needs a four-byte id; a single trailing byte is too short and throws, as does a
  // payload with no command byte at all.
  EXPECT_EQ(ErrorOf([&] { Handle("velmora", 59, {159, 0}); }), "Impossible to read the Model ID.");
  EXPECT_EQ(ErrorOf([&] { Handle("velmora", 59); }), "Impossible to read the command code for error check.");
}

TEST_F(Dispatch, ErrorReportsAboutAModelNameIt) {
  // Only this code-57 update lets the later reports of id 12 name the model Oak.
  Handle("velmora", 57, {1, 14, 0, 0, 0, 12, 0x83, 'O', 'a', 'k'});
  std::vector<uint8_t> edit = {150}, thumbnail = {159};
  for (uint8_t byte : U32(12)) {
    edit.push_back(byte);
    thumbnail.push_back(byte);
  }
  Handle("velmora", 59, edit);
  Handle("velmora", 59, thumbnail);
  EXPECT_TRUE(m_log.Has("Impossible to edit the model Oak")) << m_log.Lines().join('\n').toStdString();
  EXPECT_TRUE(m_log.Has("Impossible to retrieve the thumbnail of the model Oak"));
}

TEST_F(Dispatch, AFailingUpdateIsLoggedAndTheNextOneStillRuns) {
  // The first update has no length and throws inside DispatchFrom, which logs the error and moves
  // on, so code 4 still sets the control status to always.
  m_queue.Push(Update("velmora", 2));  // no length: throws
  m_queue.Push(Update("velmora", 4));
  DispatchQueue();
  EXPECT_EQ(m_project.ControlStatus, ControlAlways);
  EXPECT_EQ(m_queue.Count(), 0u);
  bool logged = false;
  for (const QString& line : m_log.Lines()) logged |= line.contains("Impossible to read a data update size.");
  EXPECT_TRUE(logged) << m_log.Lines().join('\n').toStdString();
}

TEST_F(Dispatch, OneCallSpendsAtMostItsBudgetAndTheRestWaits) {
  int64_t processorNs = 0;
  // Every read of the dispatch clock moves it on by a millisecond, so each call handles 20 of the
  // updates: 100 becomes 80, then 60.
  m_project.DispatchClock = [&] { return processorNs += 1'000'000; };  // every update takes a millisecond
  for (int i = 0; i < 100; ++i) m_queue.Push(Update("velmora", 12));
  DispatchQueue();
  EXPECT_EQ(m_queue.Count(), 80u);
  DispatchQueue();
  EXPECT_EQ(m_queue.Count(), 60u);

  // A single slow update still gets handled, one per call.
  m_project.DispatchClock = [&] { return processorNs += 100'000'000; };
  DispatchQueue();
  EXPECT_EQ(m_queue.Count(), 59u);

  // Without a data stream there is nothing to dispatch.
  m_project.DispatchData();
}

// The budget is the UI thread's processor time and the turn's: a wall clock that races (a loaded
// machine) cuts nothing, and a turn that has spent its budget leaves one update a call.
TEST_F(Dispatch, TheBudgetCountsTheThreadsProcessorTimeAndTheTurns) {
  struct Case {
    const char* name;
    int64_t wallMsPerRead;
    int64_t processorNsPerRead;
    uint64_t turnBudgetNs;
    std::vector<size_t> leftAfterEachCall;
  };
  // Reading each row: a wall clock that moves 100 ms per read cuts nothing and all 30 updates go
  // in one call; 2 ms of processor time per read allows 10 a call (30, 20, 10, 0); a zero turn
  // budget allows one a call (29, 28, 27).
  const Case cases[] = {
      {"racing wall clock", 100, 0, std::numeric_limits<uint64_t>::max(), {0}},
      {"processor time", 100, 2'000'000, std::numeric_limits<uint64_t>::max(), {20, 10, 0}},
      {"spent turn", 0, 0, 0, {29, 28, 27}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t wallMs = 0, processorNs = 0;
    m_project.Clock = [&] { return wallMs += c.wallMsPerRead; };
    m_project.DispatchClock = [&] { return processorNs += c.processorNsPerRead; };
    kyrn::ui::TurnClock::setBudgetNs(c.turnBudgetNs);
    while (m_queue.Count() > 0) m_queue.Pop();
    for (int i = 0; i < 30; ++i) m_queue.Push(Update("velmora", 12));
    for (const size_t left : c.leftAfterEachCall) {
      DispatchQueue();
      EXPECT_EQ(m_queue.Count(), left);
    }
  }
}

// ---- the start position ------------------------------------------------------------------------

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct JumpCase {
  const char* parameters;
  bool found;
  std::array<float, 6> expected;
};

class StartPosition : public ::testing::TestWithParam<JumpCase> {};

TEST_P(StartPosition, IsReadFromTheJumpParameter) {
  // Filled with -1 first, so an entry the parser never wrote would show up in the comparison.
  float position[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_EQ(ParseStartPosition(GetParam().parameters, position), GetParam().found);
  if (!GetParam().found) return;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(position[i], GetParam().expected[i]) << i;
}

// kNo marks rows where the parameter is found but gives no usable position: found is still true
// and all six values are 0, for example with a single value and no semicolon, or with an empty
// first half.
constexpr float kNo = 0;
INSTANTIATE_TEST_SUITE_P(
    Dispatch, StartPosition,
    ::testing::Values(JumpCase{"jumptopos=1,2,3;4,5,6", true, {1, 2, 3, 4, 5, 6}},
                      JumpCase{"jumptopos=1,2;4", true, {1, 2, 2, 4, 4, 4}},
                      JumpCase{"jumptopos=5;7", true, {5, 5, 5, 7, 7, 7}},
                      JumpCase{"jumptopos=7", true, {kNo, kNo, kNo, kNo, kNo, kNo}},
                      JumpCase{"jumptopos=1,2,3,4;5,6,7,8", true, {1, 2, 3, 5, 6, 7}},
                      JumpCase{"jumptopos=;1,2,3", true, {kNo, kNo, kNo, kNo, kNo, kNo}},
                      JumpCase{"jumptopos=x,2.5,-3e2;4,,6", true, {0, 2.5f, -300, 4, 0, 6}},
                      // The value ends at the next parameter.
                      JumpCase{"mode=x&jumptopos=1,2,3;4,5,6&y=1", true, {1, 2, 3, 4, 5, 6}},
                      JumpCase{"jumptopos=1,2,3&y=1;4,5,6", true, {kNo, kNo, kNo, kNo, kNo, kNo}},
                      // The C locale: a comma is no decimal point, whatever the user's locale.
                      JumpCase{"jumptopos=1.5,2.25,3;4,5,6.125", true, {1.5f, 2.25f, 3, 4, 5, 6.125f}},
                      // Not finite, or past the float range: 0.
                      JumpCase{"jumptopos=nan,inf,-inf;1e39,-1e300,Infinity", true, {0, 0, 0, 0, 0, 0}},
                      JumpCase{"jumptopos= 1 , 2 ;3", true, {1, 2, 2, 3, 3, 3}},
                      JumpCase{"JUMPTOPOS=1,2,3;4,5,6", false, {}}, JumpCase{"", false, {}}));

// Each read removes the number and its separator; "x" reads as 0; with no separator left the text
// stays as it is and the same number comes back, which is how "1,2;4" fills its missing values
// with 2 and 4.
TEST(StartPositionNumbers, ReadNextNumberTakesThePartBeforeTheSeparator) {
  QString text = "1.5,x,7";
  EXPECT_EQ(ReadNextNumber(text, ","), 1.5f);
  EXPECT_EQ(text, "x,7");
  EXPECT_EQ(ReadNextNumber(text, ","), 0.0f);
  EXPECT_EQ(ReadNextNumber(text, ","), 7.0f);
  EXPECT_EQ(text, "7");  // the last number stays
  EXPECT_EQ(ReadNextNumber(text, ","), 7.0f);
}

namespace {

class JumpSession : public ServerTest {
 protected:
  // The inform of command 0/138 with the six numbers, as the client writes it.
  std::vector<uint8_t> JumpInform(std::initializer_list<float> numbers) {
    // start records the size of the command header, so BytesOf is given the offset where the
    // written floats begin.
    TKyrnBlobPtr expected = m_connection->CreateCommand(0, 138);
    const uint64_t start = uint64_t(kyrn_api.kyrn_blob_get_size(expected.get()));
    for (float number : numbers) kyrn_api.kyrn_blob_write_float(expected.get(), number);
    return BytesOf(expected.get(), start);
  }
  static bool EndsWith(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& tail) {
    // The size check comes first, so bytes.end() minus the tail size never points before the start
    // of the bytes.
    return bytes.size() >= tail.size() && std::equal(tail.begin(), tail.end(), bytes.end() - tail.size());
  }
};

}  // namespace

TEST_F(JumpSession, ControlGrantedJumpsOnceAndThenRaisesTheEvent) {
  const QString port = QString::number(m_server->port());
  // The jump parameter comes in through the connection URL, and this is where the handling of code
  // 3 later reads it.
  ASSERT_EQ(m_connection->ConnectTo("kyrn://127.0.0.1:" + port + "/jumptopos=1,2,3;4,5,6"), 0);
  TProject project;
  GiveSessionObjects(project, m_connection.get());
  TestScriptHost host;
  project.Register(*host);
  ASSERT_TRUE(host.Run(R"(
    void ControlChanged(VelmoraProject@ Caller, UserControl Control, uint32 Wait) { Script.Print("control " + int(Control) + " " + Wait); }
    void main() { @Project.OnControlChange = @ControlChanged; })"))
      << host.Log().toStdString();

  // Code 2 never jumps.
  project.HandleUpdate(*Update("velmora", 2, U32(30)));
  EXPECT_EQ(LastInform(), std::vector<uint8_t>());
  EXPECT_FALSE(m_connection->URLParameters().isEmpty());

  // The first code 3 sends command 0/138 with the six numbers and then empties the URL parameters,
  // so the jump happens once.
  project.HandleUpdate(*Update("velmora", 3, U32(60)));
  const std::vector<uint8_t> jump = LastInform();
  EXPECT_TRUE(EndsWith(jump, JumpInform({1, 2, 3, 4, 5, 6})));
  EXPECT_TRUE(m_connection->URLParameters().isEmpty());

  // The command 0/200 sent here becomes the last inform, so the next check proves that the second
  // code 3 sent no jump of its own.
  project.CommandHandler->SendCommand(0, 200);
  project.HandleUpdate(*Update("velmora", 3, U32(60)));
  EXPECT_FALSE(EndsWith(LastInform(), JumpInform({1, 2, 3, 4, 5, 6})));
  // The script event runs for every control update, codes 2 and 3 alike, and its Wait argument is
  // the length taken from the payload.
  EXPECT_EQ(host.Printed(), QStringList({"control 2 30", "control 3 60", "control 3 60"}));
  // host is declared after project and is destroyed first, so the script callbacks are cleared
  // while the host still exists.
  project.ClearScriptEvents();
}

TEST_F(JumpSession, DispatchDataTakesTheUpdatesOfTheDataStream) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  TProject project;
  project.Init(*m_connection);
  ASSERT_NE(project.DataStream, nullptr);
  // The test server sends one data message on request.
  TKyrnBlobPtr push = m_connection->CreateCustomCommand("test");
  kyrn_api.kyrn_blob_write_uint8(push.get(), 0);
  kyrn_api.kyrn_blob_write_uint8(push.get(), 4);
  WriteBlobString(push.get(), "velmora", "write");
  kyrn_api.kyrn_blob_write_uint8(push.get(), 21);
  kyrn_api.kyrn_blob_write_binary(push.get(), nullptr, 0);
  m_connection->ExecuteCommand(push.get());
  // The message arrives asynchronously, so DispatchData is called again and again until code 21
  // has switched traffic on.
  SpinUntil([&] {
    project.DispatchData();
    return project.TrafficEnabled;
  });
  EXPECT_TRUE(project.TrafficEnabled);
}

}  // namespace velmora
