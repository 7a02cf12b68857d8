// The input module: each script call's command on the wire, the values' conversions (mouse
// coordinates truncated and wrapped to 16 bits, wheel notches of 120, key codes), and the
// calls that send nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <KyrnScriptEnums.h>

#include "ProjectScriptFixture.h"
#include "connection/Commandsunit.h"
#include "modules/InputModule.h"

using namespace velmora;

namespace {

class InputModuleTest : public ProjectScriptTest {
 protected:
  void SetUp() override {
    // Registers three key objects as script globals by address, so the fields must live as long as
    // the host. Enter has code 13 and text '\r', LetterA only the text 'a', and Nothing has
    // neither.
    ProjectScriptTest::SetUp();
    m_host->RegisterGlobalProperty("KeyInfo Enter", static_cast<TKyrnObject*>(&m_enter));
    m_host->RegisterGlobalProperty("KeyInfo LetterA", static_cast<TKyrnObject*>(&m_letter));
    m_host->RegisterGlobalProperty("KeyInfo Nothing", static_cast<TKyrnObject*>(&m_nothing));
  }
  TKyrnKeyInfo m_enter{13, u'\r'};
  TKyrnKeyInfo m_letter{0, u'a'};
  TKyrnKeyInfo m_nothing{0, 0};
};

// A script call and the commands it must send, in order; an empty list means nothing is sent.
struct InputCase {
  const char* call;
  std::vector<TLoggedCommand> sent;
};

}  // namespace

TEST_F(InputModuleTest, EachCallSendsItsCommand) {
  const auto program = &Program;
  // Left and right buttons have their own down and up commands; the middle button has none.
  // Coordinates go as two big-endian 16-bit values: 300 is 0x01 0x2C, -1.9 truncates to -1, sent
  // as 0xFF 0xFF, and 40000 keeps its low 16 bits 0x9C40. The wheel sends truncated notches of 120
  // as one 32-bit value, so -240 is -2 and 60 is 0. A key without a code sends its text
  // upper-cased: 'a' becomes 65.
  const InputCase cases[] = {
      {"MouseDown(MouseButton::Left, 10, 20)", {program(23, {0, 10, 0, 20})}},
      {"MouseDown(MouseButton::Right, 1, 2)", {program(26, {0, 1, 0, 2})}},
      {"MouseUp(MouseButton::Left, 3, 4)", {program(22, {0, 3, 0, 4})}},
      {"MouseUp(MouseButton::Right, 5, 6)", {program(25, {0, 5, 0, 6})}},
      {"MouseDown(MouseButton::Middle, 5, 6)", {}},
      {"MouseUp(MouseButton::Middle, 5, 6)", {}},
      // Truncated toward zero.
      {"MouseMove(100.7, -0.5)", {program(27, {0, 100, 0, 0})}},
      {"MouseMove(-1.9, 300)", {program(27, {0xFF, 0xFF, 0x01, 0x2C})}},
      // The low 16 bits of 40000 and of -40000.
      {"MouseMove(40000, -40000.9)", {program(27, {0x9C, 0x40, 0x63, 0xC0})}},
      {"MouseWheel(120)", {program(99, {0, 0, 0, 1})}},
      {"MouseWheel(-240)", {program(99, {0xFF, 0xFF, 0xFF, 0xFE})}},
      {"MouseWheel(60)", {program(99, {0, 0, 0, 0})}},
      {"MouseWheel(-119.9)", {program(99, {0, 0, 0, 0})}},
      {"KeyDown(Enter)", {program(29, {0, 0, 0, 13})}},
      {"KeyUp(Enter)", {program(28, {0, 0, 0, 13})}},
      // Without a code: the text's first character in upper case.
      {"KeyDown(LetterA)", {program(29, {0, 0, 0, 65})}},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.call);
    // Each call runs in its own main, and the expected list holds only that call's commands.
    ASSERT_TRUE(RunMain(std::string("Project.Actions.Input.") + c.call + ";"));
    EXPECT_EQ(SentCommands(), c.sent);
  }
}

TEST_F(InputModuleTest, AKeyWithoutCodeAndTextIsTheScriptsErrorAndSendsNothing) {
  // A key with neither code nor text, or a null key, raises an error in the script that the host
  // logs, and nothing is sent; KeyCode itself throws std::out_of_range.
  for (const char* call : {"KeyDown(Nothing)", "KeyUp(Nothing)", "KeyDown(null)"}) {
    SCOPED_TRACE(call);
    EXPECT_FALSE(RunMain(std::string("Project.Actions.Input.") + call + ";"));
    EXPECT_TRUE(m_host.Log().contains("Caught an exception from the application")) << m_host.Log().toStdString();
    EXPECT_TRUE(SentCommands().empty());
  }
  EXPECT_THROW(TInputModule::KeyCode(&m_nothing), std::out_of_range);
}

TEST(InputValues, CoordinatesAndNotchesWrapLikeTheIntegersTheyTruncateTo) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  // Truncated toward zero, then wrapped to a signed 16-bit value: 32768 becomes -32768, and both
  // 65535 and -65537 become -1. NaN and infinity give no value.
  EXPECT_EQ(TInputModule::Coordinate(32767.9f), 32767);
  EXPECT_EQ(TInputModule::Coordinate(32768), -32768);
  EXPECT_EQ(TInputModule::Coordinate(65535), -1);
  EXPECT_EQ(TInputModule::Coordinate(65536), 0);
  EXPECT_EQ(TInputModule::Coordinate(-65537), -1);
  EXPECT_EQ(TInputModule::Coordinate(1e30f), 0);  // a multiple of 2^16
  EXPECT_EQ(TInputModule::Coordinate(nan), std::nullopt);
  EXPECT_EQ(TInputModule::Coordinate(-infinity), std::nullopt);
  EXPECT_EQ(TInputModule::WheelNotches(-120), -1);
  // 120 times 2^32 is 2^32 notches, which wraps to 0 in 32 bits.
  EXPECT_EQ(TInputModule::WheelNotches(120.0f * 4294967296.0f + 0), 0);  // 2^32 notches
  EXPECT_EQ(TInputModule::WheelNotches(nan), std::nullopt);
}

TEST(InputValues, WithoutAConnectionNothingIsSentAndNothingRaised) {
  // A handler with no connection: each call sends nothing and throws nothing.
  TCommandHandler none(nullptr);
  TInputModule input(none);
  TKyrnKeyInfo key(65, u'a');
  EXPECT_NO_THROW({
    input.MouseDown(0, 1, 2);
    input.MouseMove(1, 2);
    input.MouseWheel(120);
    input.KeyDown(&key);
  });
}
