// The info messages of a live session: the server's data messages reach the overlay over the
// session's container, withdrawing works on the real clock, and the end of the session takes
// the overlay out again. Writes the showcase info_messages_session.png (in the build's bin/).
#include <QImage>
#include <cmath>

#include <KyrnScriptGUI.h>
#include <KyrnScriptGUIControls.h>
#include <kyrn_toolkit/ControlView.h>

#include "SessionFixture.h"
#include "binding/Kyrn.h"
#include "forms/InfoMessageUnit.h"
#include "utils/KyrnBuffers.h"
#include "utils/Utils.h"

namespace velmora {

namespace {

class InfoMessagesSession : public MainFormTest {
 protected:
  // The test server sends one data message {"velmora", code, payload} on the session's
  // data channel.
  void Push(uint8_t code, const std::function<void(kyrn_blob*)>& writePayload) {
    kyrn_blob* payload = nullptr;
    ASSERT_EQ(kyrn_api.kyrn_blob_create(&payload), 0);
    TKyrnBlobPtr ownedPayload(payload);
    writePayload(payload);
    uint8_t* bytes = nullptr;
    kyrn_api.kyrn_blob_get_pointer(payload, &bytes);

    TKyrnBlobPtr push = m_form->Connection().CreateCustomCommand("test");
    ASSERT_TRUE(push);
    kyrn_api.kyrn_blob_write_uint8(push.get(), 0);
    kyrn_api.kyrn_blob_write_uint8(push.get(), 4);
    WriteBlobString(push.get(), "velmora", "write");
    kyrn_api.kyrn_blob_write_uint8(push.get(), code);
    kyrn_api.kyrn_blob_write_binary(push.get(), bytes, uint64_t(kyrn_api.kyrn_blob_get_size(payload)));
    ASSERT_TRUE(m_form->Connection().ExecuteCommand(push.get()));
  }
  static void Header(kyrn_blob* blob, uint8_t type, uint8_t persistent) {
    for (uint8_t field : {type, uint8_t(0), persistent, uint8_t(ShowInfoInformation)}) {
      kyrn_api.kyrn_blob_write_uint8(blob, field);
    }
  }
  QStringList Shown() const {
    QStringList texts;
    for (const TInfoMessage* message : m_form->InfoMessages().Messages()) texts.append(message->text());
    return texts;
  }
};

}  // namespace

TEST_F(InfoMessagesSession, TheServersMessagesShowOverTheSessionUntilItEnds) {
  ASSERT_NO_FATAL_FAILURE(StartSession({"--video", "h264", "--width", "320", "--height", "240", "--fps", "30", "--audio", "none"}));
  ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); })) << m_sink.Keys().join(",").toStdString();
  TInfoMessageForm& overlay = m_form->InfoMessages();
  ASSERT_NE(m_form->MainContainer(), nullptr);
  auto* container = &m_form->MainContainer()->Ui();
  // Over the script's container, in the panel that holds it.
  kyrn::ui::Control* panel = container->parentControl();
  EXPECT_EQ(overlay.MainLayout->parentControl(), panel);
  EXPECT_EQ(panel->indexOfControl(overlay.MainLayout), panel->controlCount() - 1);

  Push(32, [](kyrn_blob* b) { Header(b, 5, 1); });
  Push(32, [](kyrn_blob* b) { Header(b, 2, 1); });
  Push(32, [](kyrn_blob* b) {
    Header(b, 7, 0);
    kyrn_api.kyrn_blob_write_int32(b, 88);
    kyrn_api.kyrn_blob_write_uint8(b, 0);
  });
  Push(32, [](kyrn_blob* b) {
    Header(b, 8, 0);
    kyrn_api.kyrn_blob_write_float(b, 12.5f);
  });
  Push(32, [](kyrn_blob* b) {
    Header(b, 34, 0);
    WriteBlobString(b, "Welcome aboard: the harbour is yours for 30 minutes.", "write");
    kyrn_api.kyrn_blob_write_float(b, 30);
  });
  ASSERT_TRUE(SpinUntil([&] { return Shown().size() == 5; })) << Shown().join("|").toStdString();
  // The shipped English texts.
  EXPECT_EQ(Shown().at(0), "Traffic on");
  EXPECT_EQ(Shown().at(2), QString::fromUtf8("Speed:\u00a088\u00a0km/h"));
  EXPECT_EQ(Shown().at(3), QString::fromUtf8("Height:\u00a012.50 m"));
  EXPECT_EQ(Shown().at(1), "Booster on");

  // The window grows: the overlay keeps to the right half of the session.
  m_form->setSize(1000, 560);
  ASSERT_TRUE(SpinUntil([&] {
    return overlay.MainLayout->width() == std::trunc(container->width() / 2) && container->width() > 900;
  }));
  kyrn::ui::Control::flushPendingLayouts();
  const QImage shot = m_form->view()->renderToImage();
  EXPECT_TRUE(shot.save("info_messages_session.png"));

  // A script that deletes every control of its container leaves the overlay alone.
  for (const QPointer<kyrn::ui::Control>& child : container->childSnapshot()) KyrnQueueControlDeletion(child.data());
  EXPECT_TRUE(SpinUntil([&] { return container->controlCount() == 0; }));
  EXPECT_EQ(overlay.MainLayout->parentControl(), panel);
  EXPECT_EQ(Shown().size(), 5);

  // Withdrawn on the real clock: half a second of fade, then the next tick of the reaper.
  Push(33, [](kyrn_blob* b) { kyrn_api.kyrn_blob_write_uint8(b, 5); });
  ASSERT_TRUE(SpinUntil([&] { return !Shown().contains("Traffic on"); }));
  EXPECT_TRUE(Shown().contains("Booster on"));

  m_form->close();
  ASSERT_TRUE(SpinUntil([&] { return m_terminated == 1; }));
  EXPECT_TRUE(Shown().isEmpty());
  EXPECT_NE(overlay.MainLayout->parentControl(), panel);
}

// Withdrawing on the real clock: the persistent message fades at once, the timed one keeps
// its display time (its fade started when it came). Writes info_messages_withdrawn.png.
TEST_F(InfoMessagesSession, AWithdrawnTimedMessageKeepsItsDisplayTime) {
  ASSERT_NO_FATAL_FAILURE(StartSession({"--video", "h264", "--width", "320", "--height", "240", "--fps", "30", "--audio", "none"}));
  ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); })) << m_sink.Keys().join(",").toStdString();
  Push(32, [](kyrn_blob* b) { Header(b, 5, 1); });
  Push(32, [](kyrn_blob* b) {
    Header(b, 34, 0);
    WriteBlobString(b, "Timed: shown for its 30 seconds", "write");
    kyrn_api.kyrn_blob_write_float(b, 30);
  });
  ASSERT_TRUE(SpinUntil([&] { return Shown().size() == 2; })) << Shown().join("|").toStdString();
  Push(33, [](kyrn_blob* b) { kyrn_api.kyrn_blob_write_uint8(b, 34); });
  Push(33, [](kyrn_blob* b) { kyrn_api.kyrn_blob_write_uint8(b, 5); });
  // The timed message was withdrawn first: had it faded at once, it would have gone with the
  // persistent one or before it.
  ASSERT_TRUE(SpinUntil([&] { return !Shown().contains("Traffic on"); }));
  ASSERT_EQ(Shown(), QStringList{"Timed: shown for its 30 seconds"});
  EXPECT_EQ(m_form->InfoMessages().Messages().front()->opacity(), 1.0);
  kyrn::ui::Control::flushPendingLayouts();
  EXPECT_TRUE(m_form->view()->renderToImage().save("info_messages_withdrawn.png"));
}

}  // namespace velmora
