// The sample session of the test server end to end: the main window in this process runs the
// server's own session script, whose video display forwards the mouse and the keyboard to the
// input module; the server's command log shows what reached it.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include <KyrnVideoDisplay.h>
#include <kyrn_toolkit/ControlView.h>

#include "ClientFixture.h"
#include "SessionFixture.h"
#include "utils/KyrnBuffers.h"

using namespace velmora;

namespace {

class SampleSessionTest : public MainFormTest {
 protected:
  // Starts the sample session with a small H.264 picture and waits for its first painted frame.
  void StartSample() {
    ASSERT_NO_FATAL_FAILURE(StartSession({"--video", "h264", "--width", "320", "--height", "240", "--fps", "30", "--audio", "none"}));
    ASSERT_TRUE(SpinUntil([&] { return SessionRunning(); })) << m_sink.Keys().join(",").toStdString();
    ASSERT_TRUE(SpinUntil([&] {
      m_surface = FindControl<TKyrnVideoSurface>();
      return m_surface != nullptr && !m_surface->PictureRect().isEmpty();
    }));
    // The layout settles: the picture stays where it is for a few turns of the event loop.
    QRectF last;
    int still = 0;
    ASSERT_TRUE(SpinUntil([&] {
      const QRectF now = m_surface->mapRectToScene(m_surface->PictureRect());
      still = now == last ? still + 1 : 0;
      last = now;
      return still >= 5;
    }));
    Log();  // what the preparation sent
  }

  template <class ControlClass>
  ControlClass* FindControl(const QString& name = {}) const {
    for (QGraphicsItem* item : m_form->view()->controlScene()->items()) {
      auto* control = dynamic_cast<ControlClass*>(item->toGraphicsObject());
      if (control != nullptr && (name.isEmpty() || control->name() == name)) return control;
    }
    return nullptr;
  }

  // The session's commands since the last call, without the content requests.
  std::vector<TLoggedCommand> Log() {
    std::vector<TLoggedCommand> sent;
    for (TLoggedCommand& entry : SessionCommandLog(m_form->Connection())) {
      if (entry.Command != 90) sent.push_back(std::move(entry));
    }
    return sent;
  }

  // The view point at `fraction` of the picture's width and height.
  QPoint PicturePoint(double fx, double fy) const {
    const QRectF picture = m_surface->PictureRect();
    const QPointF local(picture.left() + fx * picture.width(), picture.top() + fy * picture.height());
    return m_form->view()->mapFromScene(m_surface->mapToScene(local));
  }
  // The frame pixel of a view point as the input commands carry it (int16, truncated).
  std::vector<uint8_t> FramePoint(QPoint at) const {
    const QPointF local = m_surface->mapFromScene(m_form->view()->mapToScene(at));
    const auto frame = KyrnMapToFrame(local, m_surface->PictureRect(), m_surface->FrameWidth(), m_surface->FrameHeight());
    const auto x = int16_t(std::trunc(frame->x())), y = int16_t(std::trunc(frame->y()));
    return {uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8), uint8_t(y)};
  }

  // A press, a release, or a move with `button` held (Qt::NoButton: a hover).
  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button) {
    QWidget* viewport = m_form->view()->viewport();
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  }
  void Click(kyrn::ui::Control* control) {
    ASSERT_NE(control, nullptr);
    const QPoint at = m_form->view()->mapFromScene(control->mapToScene(control->rect().center()));
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton);
  }
  void Wheel(QPoint at, int delta) {
    QWidget* viewport = m_form->view()->viewport();
    QWheelEvent event(QPointF(at), QPointF(viewport->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
  }
  void Key(QEvent::Type type, int key, const QString& text) {
    QKeyEvent event(type, key, Qt::NoModifier, text);
    m_form->view()->controlScene()->sendEvent(m_surface, &event);
  }

  // Presses a key as the user does: to the window's view, which hands it to the focused control.
  void PressKey(int key, const QString& text = {}) {
    const Qt::KeyboardModifiers shift = key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
    QKeyEvent press(QEvent::KeyPress, key, shift, text);
    QApplication::sendEvent(m_form->view(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, shift, text);
    QApplication::sendEvent(m_form->view(), &release);
  }
  std::string FocusName() const {
    auto* control = dynamic_cast<kyrn::ui::Control*>(m_form->view()->controlScene()->focusItem());
    return control != nullptr ? control->name().toStdString() : "(none)";
  }

  TKyrnVideoSurface* m_surface = nullptr;
};

}  // namespace

TEST_F(SampleSessionTest, TheVideoDisplayForwardsMouseAndKeyboardToTheServer) {
  ASSERT_NO_FATAL_FAILURE(StartSample());
  const QPoint first = PicturePoint(0.5, 0.5);  // right of the navigation column
  const QPoint second = PicturePoint(0.75, 0.4);
  Mouse(QEvent::MouseButtonPress, first, Qt::LeftButton);
  Mouse(QEvent::MouseMove, second, Qt::LeftButton);  // a drag
  Mouse(QEvent::MouseButtonRelease, second, Qt::LeftButton);
  Mouse(QEvent::MouseButtonPress, first, Qt::RightButton);
  Mouse(QEvent::MouseButtonRelease, first, Qt::RightButton);
  Mouse(QEvent::MouseButtonPress, first, Qt::MiddleButton);  // the server takes no middle button
  Mouse(QEvent::MouseButtonRelease, first, Qt::MiddleButton);
  Wheel(first, -240);
  Key(QEvent::KeyPress, Qt::Key_A, "a");
  Key(QEvent::KeyRelease, Qt::Key_A, "a");
  Key(QEvent::KeyPress, Qt::Key_Return, "\r");

  // The moves (the view adds hover moves of its own) apart, in order.
  std::vector<TLoggedCommand> moves, others;
  for (TLoggedCommand& command : Log()) (command.Command == 27 ? moves : others).push_back(command);
  const std::vector<TLoggedCommand> expected = {
      Program(23, FramePoint(first)),   Program(22, FramePoint(second)),       Program(26, FramePoint(first)),
      Program(25, FramePoint(first)),   Program(99, {0xFF, 0xFF, 0xFF, 0xFE}), Program(29, {0, 0, 0, 65}),
      Program(28, {0, 0, 0, 65}),       Program(29, {0, 0, 0, 13}),
  };
  EXPECT_EQ(others, expected);
  EXPECT_NE(std::find(moves.begin(), moves.end(), Program(27, FramePoint(second))), moves.end());
  EXPECT_TRUE(m_sink.Messages.empty());
}

TEST_F(SampleSessionTest, TheNavigationButtonsMoveTurnAndStopTheView) {
  ASSERT_NO_FATAL_FAILURE(StartSample());
  struct Row {
    const char* button;
    uint8_t command;
  };
  const Row rows[] = {{"ForwardButton", 0}, {"BackButton", 1},  {"TurnLeftButton", 8}, {"TurnRightButton", 9},
                      {"UpButton", 2},      {"DownButton", 3},  {"StopButton", 10}};
  std::vector<TLoggedCommand> expected;
  for (const Row& row : rows) {
    kyrn::ui::Control* button = FindControl<kyrn::ui::Control>(row.button);
    ASSERT_NE(button, nullptr) << row.button;
    Click(button);
    expected.push_back(Program(row.command, {}));
  }
  std::vector<TLoggedCommand> sent;
  for (TLoggedCommand& command : Log()) {
    if (command.Command != 27) sent.push_back(command);  // hover moves over the video
  }
  EXPECT_EQ(sent, expected);
  EXPECT_TRUE(m_sink.Messages.empty());
}

// Tab goes through every control of the session as they stand on the screen: the navigation
// column top to bottom, then the bottom bar left to right; Backtab the other way. The video is
// passed by, yet once clicked it takes the keyboard for the server.
TEST_F(SampleSessionTest, TabGoesThroughTheSessionControlsInTheirPlaces) {
  ASSERT_NO_FATAL_FAILURE(StartSample());
  const std::vector<std::string> round = {"ForwardButton", "BackButton",  "TurnLeftButton", "TurnRightButton",
                                          "UpButton",      "DownButton",  "StopButton",     "SoundButton",
                                          "LanguageButton", "LeaveButton"};
  std::vector<std::string> seen;
  for (size_t i = 0; i < round.size(); ++i) {
    PressKey(Qt::Key_Tab);
    seen.push_back(FocusName());
  }
  EXPECT_EQ(seen, round);

  seen.clear();
  for (size_t i = 1; i < round.size(); ++i) {
    PressKey(Qt::Key_Backtab);
    seen.push_back(FocusName());
  }
  EXPECT_EQ(seen, std::vector<std::string>(round.rbegin() + 1, round.rend()));

  Click(m_surface);
  EXPECT_EQ(FocusName(), "Video");
  Log();
  PressKey(Qt::Key_A, "a");
  const std::vector<TLoggedCommand> typed = {Program(29, {0, 0, 0, 65}), Program(28, {0, 0, 0, 65})};
  std::vector<TLoggedCommand> keys;
  for (TLoggedCommand& command : Log()) {
    if (command.Command == 28 || command.Command == 29) keys.push_back(command);
  }
  EXPECT_EQ(keys, typed);
  PressKey(Qt::Key_Tab);
  EXPECT_EQ(FocusName(), "ForwardButton");
  EXPECT_TRUE(m_sink.Messages.empty());
}
