// Closing a host while one of its script calls waits for the user in a nested event loop: the
// wait ends, the call returns, and nothing of the host's scripts starts any more.
#include <QTimer>

#include "GuiScriptTestFixture.h"
#include "KyrnScriptUserWait.h"
#include "CasePrinting.h"

namespace {

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct WaitCase {
  const char* name;
  const char* wait;  // script statements that wait for the user
};

class HostClose : public GuiScriptTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(HostClose, EndsTheWaitsOfTheRunningCallAndStartsNothingMore) {
  const std::string wait = GetParam().wait;
  ASSERT_TRUE(Build(R"(
    void Note(Object@ Caller) { Script.Print('handler'); }
    void Wait() {
      )" + wait + R"(
      Script.Print('returned');
      )" + wait + R"(
      Script.Print('went on');
    }
    void main() {}
  )")) << LogText().toStdString();
  ASSERT_TRUE(m_instance->RunMain()) << LogText().toStdString();
  EXPECT_FALSE(m_instance->IsCallRunning());

  bool runningWhileWaiting = false;
  QTimer::singleShot(50, [&] {
    runningWhileWaiting = m_instance->IsCallRunning();
    m_instance->Close();
  });
  // Were the wait not ended, this would stop it (and the test would fail below).
  QTimer safety;
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  safety.start(10000);

  EXPECT_TRUE(CallScript("Wait")) << LogText().toStdString();
  EXPECT_TRUE(safety.isActive()) << "the wait was not ended";
  EXPECT_TRUE(runningWhileWaiting);
  EXPECT_FALSE(m_instance->IsCallRunning());
  // The second wait, in a call of a closed host, did not start.
  EXPECT_EQ(Printed(), (QStringList{"returned", "went on"}));
  // No call starts on a closed host.
  EXPECT_FALSE(CallScript("Note"));
  EXPECT_EQ(Printed(), (QStringList{"returned", "went on"}));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, HostClose,
    ::testing::Values(WaitCase{"ModalWindow", "MainContainer.CreateChildWindow().ShowModal();"},
                      WaitCase{"ModalPopup", "Popup(MainContainer).PopupModal();"}),
    kyrn_testing::CaseName());

// A wait that started outside any script call (a message box of the client) is no host's:
// closing a host leaves it alone.
using HostCloseOutsideCalls = GuiScriptTest;

TEST_F(HostCloseOutsideCalls, LeavesWaitsOfNoCallAlone) {
  ASSERT_TRUE(Run("void main() {}"));
  int ended = 0;
  const TKyrnScriptUserWait outside([&] { ++ended; });
  EXPECT_TRUE(outside.MayWait());
  m_instance->Close();
  EXPECT_EQ(ended, 0);
}

}  // namespace
