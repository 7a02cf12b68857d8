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
  // Starts the sample session with a small H.264 picture (and the server's `more` arguments)
  // and waits for its first painted frame.
  void StartSample(const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments{"--video", "h264", "--width", "320", "--height", "240", "--fps", "30",
                                       "--audio", "none"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    ASSERT_NO_FATAL_FAILURE(StartSession(arguments));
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

  void PressKey(int key, const QString& text = {}) { PressKeyOn(m_form->view(), key, text); }
  std::string FocusName() const {
    auto* control = dynamic_cast<kyrn::ui::Control*>(m_form->view()->controlScene()->focusItem());
    return control != nullptr ? control->name().toStdString() : "(none)";
  }
  // Whether the control that has the keyboard shows it: the window looks different around the
  // control with the focus than without it (the picture must stand still meanwhile).
  bool FocusShows() {
    auto* control = dynamic_cast<kyrn::ui::Control*>(m_form->view()->controlScene()->focusItem());
    if (control == nullptr) return false;
    const QRect area = control->sceneBoundingRect().toAlignedRect().adjusted(-3, -3, 3, 3);
    const QImage focused = m_form->view()->renderToImage().copy(area);
    control->clearFocus();
    const QImage unfocused = m_form->view()->renderToImage().copy(area);
    control->setFocus(Qt::TabFocusReason);
    return focused != unfocused;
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

// Tab goes round every control of the session as they stand on the screen: the video, the
// navigation column top to bottom, the bottom bar left to right, and from the last one back to
// the video; Backtab the other way. Every stop shows that it has the keyboard. Reached by Tab or
// clicked, the video takes the keyboard for the server.
TEST_F(SampleSessionTest, TabGoesRoundTheSessionControlsInTheirPlacesAndEveryStopShows) {
  // One frame only: the picture stands still, so a stop's look changes with its focus alone.
  ASSERT_NO_FATAL_FAILURE(StartSample({"--frames", "1"}));
  const std::vector<std::string> round = {"Video",          "ForwardButton", "BackButton", "TurnLeftButton",
                                          "TurnRightButton", "UpButton",     "DownButton", "StopButton",
                                          "SoundButton",    "LanguageButton", "LeaveButton"};
  std::vector<std::string> seen, unseen;
  for (size_t i = 0; i <= round.size(); ++i) {
    PressKey(Qt::Key_Tab);
    seen.push_back(FocusName());
    if (!FocusShows()) unseen.push_back(FocusName());
  }
  std::vector<std::string> expected = round;
  expected.push_back(round.front());
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(unseen, std::vector<std::string>{}) << "stops that show no focus";

  seen.clear();
  for (size_t i = 0; i < round.size(); ++i) {
    PressKey(Qt::Key_Backtab);
    seen.push_back(FocusName());
  }
  expected.assign(round.rbegin(), round.rend() - 1);
  expected.push_back(round.front());
  EXPECT_EQ(seen, expected);
  // The keys that reach the server when A is typed.
  // A key's script handlers may run in a later turn of the event loop, once the turn that took
  // the key has spent its budget of script events (a sanitizer build spends it sooner).
  const auto typeA = [&] {
    Log();
    PressKey(Qt::Key_A, "a");
    std::vector<TLoggedCommand> keys;
    SpinUntil([&] {
      for (TLoggedCommand& command : Log()) {
        if (command.Command == 28 || command.Command == 29) keys.push_back(command);
      }
      return keys.size() >= 2;
    });
    return keys;
  };
  const std::vector<TLoggedCommand> typed = {Program(29, {0, 0, 0, 65}), Program(28, {0, 0, 0, 65})};
  EXPECT_EQ(typeA(), typed);
  PressKey(Qt::Key_Tab);

  Click(m_surface);
  EXPECT_EQ(FocusName(), "Video");
  EXPECT_EQ(typeA(), typed);
  PressKey(Qt::Key_Tab);
  EXPECT_EQ(FocusName(), "ForwardButton");
  EXPECT_TRUE(m_sink.Messages.empty());
}
