// A script destructor that waits for the user: the engine is in the middle of releasing an
// object (an array shrinking, a handle being replaced), and a nested event loop would let
// other script code reach that very array or handle. The wait is refused, with a line in the
// log, and the release finishes before anything else runs.
#include <QTimer>

#include "GuiScriptTestFixture.h"
#include "KyrnLiveObjects.h"
#include "CasePrinting.h"

namespace {

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct DestructorWaitCase {
  const char* name;
  const char* release;  // script statement that releases the last reference to a Holder
};

class DestructorWait : public GuiScriptTest, public ::testing::WithParamInterface<DestructorWaitCase> {};

TEST_P(DestructorWait, IsRefusedSoNoOtherScriptCodeRunsDuringTheRelease) {
  ASSERT_TRUE(Build(std::string(R"(
    class Holder {
      ~Holder() { MainContainer.CreateChildWindow().ShowModal(); }
    }
    array<Holder@> items;
    Holder@ single;
    // Reaches everything the release under way works on: frees the array's buffer (growing
    // it past its capacity) and replaces the handle.
    void Meddle(Object@ Caller) {
      items.resize(0);
      items.resize(256);
      @single = null;
      Script.Print('meddled');
    }
    void Start() {
      for (int i = 0; i < 4; i++) items.insertLast(Holder());
      @single = Holder();
      Script.SetDelayedEvent(0, Meddle);
      )") + GetParam().release + R"(
      Script.Print('released');
    }
    void main() {}
  )")) << LogText().toStdString();
  ASSERT_TRUE(m_instance->RunMain()) << LogText().toStdString();

  const ShownWindowCloser closer(m_before, 10);  // none should open

  EXPECT_TRUE(CallScript("Start")) << LogText().toStdString();
  // The delayed event runs after the call that set it, not inside its destructors.
  for (int round = 0; round < 1000 && !Printed().contains("meddled"); ++round) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  const QStringList printed = Printed();
  const qsizetype released = printed.indexOf("released");
  const qsizetype meddled = printed.indexOf("meddled");
  EXPECT_GE(released, 0) << LogText().toStdString();
  EXPECT_GT(meddled, released) << LogText().toStdString();
  EXPECT_TRUE(printed.contains("A script destructor cannot wait for the user.")) << LogText().toStdString();
  EXPECT_EQ(closer.Closed(), 0);
}

INSTANTIATE_TEST_SUITE_P(Releases, DestructorWait,
                         ::testing::Values(DestructorWaitCase{"ArrayRemoveAt", "items.removeAt(0);"},
                                           DestructorWaitCase{"ArrayResize", "items.resize(1);"},
                                           DestructorWaitCase{"ArrayElementHandle", "@items[0] = null;"},
                                           DestructorWaitCase{"GlobalHandle", "@single = null;"}),
                         kyrn_testing::CaseName());

}  // namespace
