// The main window at rest: once the start screen has loaded and nothing changes, no timer of the
// window's thread fires, so that the program costs nothing while it waits for the user.
#include <QCoreApplication>
#include <QEvent>
#include <QMap>
#include <QObject>
#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "forms/HomeMenuUnit.h"

namespace {

// Counts the timer events the window's thread delivers, by the class of what receives them.
class TimerEventCounter : public QObject {
 public:
  TimerEventCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~TimerEventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  TimerEventCounter(const TimerEventCounter&) = delete;
  TimerEventCounter& operator=(const TimerEventCounter&) = delete;

  // "class: count" per receiving class, empty when none fired.
  std::string Fired() const {
    std::string text;
    for (auto entry = m_fired.begin(); entry != m_fired.end(); ++entry)
      text += entry.key().toStdString() + ": " + std::to_string(entry.value()) + "\n";
    return text;
  }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Timer)
      ++m_fired[QString::fromLatin1(receiver->metaObject()->className()) + " " + receiver->objectName()];
    return false;
  }

 private:
  QMap<QString, int> m_fired;
};

// The start screen with its (empty) contents list loaded, the wait screen and the info messages'
// overlay made but not shown: the wait screen's indicator and the overlay's reaper used to tick
// all the same, some fifteen times a second.
TEST_F(MainFormTest, TheStartScreenAtRestWakesNoTimer) {
  OpenMainForm({});
  ASSERT_TRUE(SpinUntil([&] { return BackAtStart(); }));
  // What the start leaves to run once (its list's load, the first paints) is over well within
  // this; a timer that repeats fires in the window that follows however long this takes.
  SpinFor(1000);
  const TimerEventCounter counter;
  SpinFor(1500);
  EXPECT_EQ(counter.Fired(), "");
}

}  // namespace
