// The synthetic user of fuzzing runs: its events reach the controls of a window through the
// window's own dispatch, and the same seed gives the same events.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "session/SyntheticInput.h"

using namespace velmora;

namespace {

// A window whose one child fills it, takes the focus and keeps the input it gets.
class RecordingWindow : public QWidget {
 public:
  struct TInput {
    QEvent::Type Type;
    int Detail;  // the key, the button or the wheel's angle
    QPoint At;
  };

  explicit RecordingWindow(std::vector<TInput>& inputs) : m_child(inputs, this) {
    resize(400, 300);
    m_child.setGeometry(0, 0, 400, 300);
    m_child.setFocusPolicy(Qt::StrongFocus);
    show();
    m_child.setFocus();
  }

 private:
  class Child : public QWidget {
   public:
    Child(std::vector<TInput>& inputs, QWidget* parent) : QWidget(parent), m_inputs(inputs) {
      setMouseTracking(true);
    }

   protected:
    bool event(QEvent* event) override {
      switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
          const auto* mouse = static_cast<QMouseEvent*>(event);
          m_inputs.push_back({event->type(), int(mouse->button()), mouse->position().toPoint()});
          return true;
        }
        case QEvent::Wheel:
          m_inputs.push_back({event->type(), static_cast<QWheelEvent*>(event)->angleDelta().y(), {}});
          return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
          m_inputs.push_back({event->type(), static_cast<QKeyEvent*>(event)->key(), {}});
          return true;
        default:
          return QWidget::event(event);
      }
    }

   private:
    std::vector<TInput>& m_inputs;
  };
  Child m_child;
};

std::vector<RecordingWindow::TInput> InputOfTurns(unsigned seed, int turns) {
  std::vector<RecordingWindow::TInput> inputs;
  RecordingWindow window(inputs);
  TSyntheticInput input(seed);
  for (int i = 0; i < turns; ++i) input.SendTurn(&window);
  return inputs;
}

}  // namespace

TEST(SyntheticInput, EveryKindOfInputReachesTheControlsInsideTheWindow) {
  const std::vector<RecordingWindow::TInput> inputs = InputOfTurns(7, 300);
  for (const QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::Wheel, QEvent::KeyPress, QEvent::KeyRelease}) {
    EXPECT_TRUE(std::any_of(inputs.begin(), inputs.end(),
                            [type](const RecordingWindow::TInput& input) { return input.Type == type; }))
        << "no event of type " << int(type);
  }
  for (const RecordingWindow::TInput& input : inputs) {
    EXPECT_TRUE(QRect(0, 0, 400, 300).contains(input.At)) << input.At.x() << "," << input.At.y();
  }
  // Every press is released again, so that no control is left holding the mouse.
  const auto count = [&inputs](QEvent::Type type) {
    return std::count_if(inputs.begin(), inputs.end(), [type](const RecordingWindow::TInput& i) { return i.Type == type; });
  };
  EXPECT_EQ(count(QEvent::MouseButtonPress), count(QEvent::MouseButtonRelease));
  EXPECT_EQ(count(QEvent::KeyPress), count(QEvent::KeyRelease));
}

TEST(SyntheticInput, TheSameSeedGivesTheSameEventsAndAnotherSeedOthers) {
  const auto same = [](const std::vector<RecordingWindow::TInput>& a, const std::vector<RecordingWindow::TInput>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const RecordingWindow::TInput& x, const RecordingWindow::TInput& y) {
                        return x.Type == y.Type && x.Detail == y.Detail && x.At == y.At;
                      });
  };
  EXPECT_TRUE(same(InputOfTurns(11, 100), InputOfTurns(11, 100)));
  EXPECT_FALSE(same(InputOfTurns(11, 100), InputOfTurns(12, 100)));
}

// The user reaches every folder through a file dialog: the dialog it types into changes nothing
// on the disk and shows the working folder, however far it had gone (it deleted the files of the
// folder a fuzzing run was started in).
TEST(SyntheticInput, KeepsAFileDialogReadOnlyOnTheWorkingFolder) {
  // Another folder than the working one, with nothing in it to lose should the user act there.
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  QFileDialog dialog(nullptr, QString(), elsewhere.path());
  dialog.show();
  ASSERT_NE(dialog.directory().absolutePath(), QDir::currentPath());
  TSyntheticInput input(7);
  input.SendTurn(&dialog);
  EXPECT_TRUE(dialog.testOption(QFileDialog::ReadOnly));
  EXPECT_EQ(dialog.directory().absolutePath(), QDir::currentPath());
}
