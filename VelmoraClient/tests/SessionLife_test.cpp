// The session's life, end to end: what the state says at its steps, an end requested again
// while the end is under way, and the script host begun with the user's connect.
#include <QTemporaryDir>

#include "SessionFixture.h"
#include "messages/MessageSink.h"
#include "session/SessionLife.h"

using namespace velmora;

namespace {

// Passes messages on to `inner`; at the first, it first runs `during` (as any work could run in
// a message box's nested event loop).
class SinkWithWorkAtTheFirstMessage : public TMessageSink {
 public:
  explicit SinkWithWorkAtTheFirstMessage(TMessageSink& inner) : m_inner(inner) {}
  void ShowMessage(const QString& key, const QString& text) override {
    if (during && m_messages++ == 0) during();
    m_inner.ShowMessage(key, text);
  }
  void ShowModal(kyrn::ui::Window& window, const QString& text) override { m_inner.ShowModal(window, text); }

  std::function<void()> during;

 private:
  TMessageSink& m_inner;
  int m_messages = 0;
};

}  // namespace

// The server goes away; while the end tells the user so, the end is asked for again (the
// connection's notification). The second request does nothing: one message, the start screen
// once, and the session's life is idle afterwards, ready for the next.
TEST_F(MainFormTest, ARequestToEndTheSessionWhileItEndsDoesNothing) {
  QTemporaryDir scripts;
  ASSERT_TRUE(scripts.isValid());
  const QString folder = WriteSessionPackage(scripts, "void main() {}\n");
  ASSERT_NO_FATAL_FAILURE(StartSession({"--video", "none", "--audio", "none", "--script-folder", folder.toStdString()}));
  ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); })) << m_sink.Keys().join(",").toStdString();
  EXPECT_EQ(int(m_form->Session().State()), int(TSessionState::Running));

  SinkWithWorkAtTheFirstMessage sink(m_sink);
  TSessionState stateDuringTheEnd = TSessionState::Idle;
  sink.during = [&] {
    stateDuringTheEnd = m_form->Session().State();
    m_form->SessionEnded();
  };
  SetMessageSink(&sink);
  m_server.reset();
  const bool back = SpinUntil([&] { return BackAtStart() && !m_sink.Messages.empty(); });
  SetMessageSink(&m_sink);
  ASSERT_TRUE(back) << m_sink.Keys().join(",").toStdString();
  EXPECT_EQ(m_sink.Keys(), QStringList{"ConnectionLostString"});
  EXPECT_EQ(int(stateDuringTheEnd), int(TSessionState::Ending));
  EXPECT_EQ(int(m_form->Session().State()), int(TSessionState::Idle));
  EXPECT_EQ(m_terminated, 0);
}

// The next session's script host is begun as the connect begins, before any server answers: a
// connect that fails leaves it for the next one, whose session takes it (and a host is begun
// again only with the next connect).
TEST_F(MainFormTest, TheScriptHostIsBegunWithTheConnectAndWaitsForTheNextSession) {
  int refusing = 0;
  {
    velmora::testserver::TestServerProcess gone({"--video", "none", "--audio", "none"});
    ASSERT_TRUE(gone.started()) << gone.error();
    refusing = gone.port();
  }
  OpenMainForm({QString("kyrn://127.0.0.1:%1").arg(refusing)});
  EXPECT_TRUE(m_form->Session().NextScriptHostBegun());
  ASSERT_TRUE(SpinUntil([&] { return BackAtStart() && !m_sink.Messages.empty(); }));
  EXPECT_EQ(m_sink.Keys(), QStringList{"CannotConnectToServerString"});
  EXPECT_TRUE(m_form->Session().NextScriptHostBegun());

  QTemporaryDir scripts;
  ASSERT_TRUE(scripts.isValid());
  const QString folder = WriteSessionPackage(scripts, "void main() {}\n");
  m_server = std::make_unique<velmora::testserver::TestServerProcess>(
      std::vector<std::string>{"--video", "none", "--audio", "none", "--script-folder", folder.toStdString()});
  ASSERT_TRUE(m_server->started()) << m_server->error();
  m_form->Connect(QString("kyrn://127.0.0.1:%1").arg(m_server->port()));
  ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); })) << m_sink.Keys().join(",").toStdString();
  EXPECT_FALSE(m_form->Session().NextScriptHostBegun());
  EXPECT_NE(m_form->Session().ScriptHost(), nullptr);
}
