#include "SyntheticInput.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <array>
#include <chrono>

namespace velmora {

namespace {

constexpr std::chrono::milliseconds kInputTurn{20};
constexpr int kMostEventsPerTurn = 3;

// The keys a user reaches for: moving the focus, confirming, cancelling, editing, the function
// keys, a letter and a digit.
constexpr std::array kSyntheticKeys = {
    Qt::Key_Tab,    Qt::Key_Backtab, Qt::Key_Return, Qt::Key_Enter,  Qt::Key_Escape,   Qt::Key_Space,
    Qt::Key_Left,   Qt::Key_Right,   Qt::Key_Up,     Qt::Key_Down,   Qt::Key_Home,     Qt::Key_End,
    Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_F1, Qt::Key_F4,
    Qt::Key_F10,    Qt::Key_A,       Qt::Key_C,      Qt::Key_V,      Qt::Key_Z,        Qt::Key_0};
constexpr std::array kSyntheticButtons = {Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
constexpr std::array kSyntheticModifiers = {Qt::NoModifier, Qt::NoModifier, Qt::NoModifier, Qt::ShiftModifier,
                                            Qt::ControlModifier, Qt::AltModifier};

// One entry of `table`, alike.
template <typename Table>
auto PickOne(std::mt19937& random, const Table& table) {
  return table[std::uniform_int_distribution<size_t>(0, table.size() - 1)(random)];
}

// The window the input goes to: a modal one while it is up, else one of the shown windows.
QWidget* TopWindow(std::mt19937& random) {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* popup = QApplication::activePopupWidget()) return popup;
  QWidgetList shown;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->windowHandle() != nullptr) shown.append(widget);
  }
  if (shown.isEmpty()) return nullptr;
  return PickOne(random, shown);
}

// The file dialog `window` belongs to (the dialog itself, or a menu it opened), or null.
QFileDialog* FileDialogOf(QWidget* window) {
  for (QObject* object = window; object != nullptr; object = object->parent()) {
    if (auto* dialog = qobject_cast<QFileDialog*>(object)) return dialog;
  }
  return nullptr;
}

// The user who never stops reaches every folder of the machine through a file dialog, and
// deletes, renames or replaces what it finds there: a dialog it types into changes nothing on
// the disk (read-only) and shows the working folder (a run's own) again at each turn.
void ConfineFileDialog(QWidget* window) {
  QFileDialog* dialog = FileDialogOf(window);
  if (dialog == nullptr) return;
  if (!dialog->testOption(QFileDialog::ReadOnly)) dialog->setOption(QFileDialog::ReadOnly, true);
  if (dialog->directory().absolutePath() != QDir::currentPath()) dialog->setDirectory(QDir::currentPath());
}

// Hands `event` to the window of `target` as the window system would, unless an earlier event
// has closed it.
void Deliver(const QPointer<QWidget>& target, QEvent& event) {
  if (target.isNull()) return;
  if (QWindow* window = target->window()->windowHandle()) QCoreApplication::sendEvent(window, &event);
}

}  // namespace

TSyntheticInput::TSyntheticInput(unsigned seed) : m_random(seed) {
  m_timer.setInterval(kInputTurn);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    if (QWidget* target = TopWindow(m_random)) SendTurn(target);
  });
  m_timer.start();
}

QPoint TSyntheticInput::PointIn(const QWidget& target) {
  // Most points anywhere in the window, some in its top left corner, where a script's controls
  // are placed unless it moves them.
  const int width = std::max(1, target.width());
  const int height = std::max(1, target.height());
  const bool corner = std::uniform_int_distribution<int>(0, 2)(m_random) == 0;
  return {std::uniform_int_distribution<int>(0, corner ? std::min(width, 300) - 1 : width - 1)(m_random),
          std::uniform_int_distribution<int>(0, corner ? std::min(height, 200) - 1 : height - 1)(m_random)};
}

void TSyntheticInput::SendTurn(const QPointer<QWidget>& target) {
  if (!target.isNull()) ConfineFileDialog(target);
  const int events = std::uniform_int_distribution<int>(1, kMostEventsPerTurn)(m_random);
  for (int i = 0; i < events && !target.isNull(); ++i) {
    if (std::uniform_int_distribution<int>(0, 3)(m_random) == 0) {
      SendKey(target);
    } else {
      SendMouse(target);
    }
  }
}

void TSyntheticInput::SendMouse(const QPointer<QWidget>& target) {
  const QPoint at = PointIn(*target);
  const Qt::MouseButton button = PickOne(m_random, kSyntheticButtons);
  const Qt::KeyboardModifiers modifiers = PickOne(m_random, kSyntheticModifiers);
  auto mouse = [&](QEvent::Type type, QPoint point, Qt::MouseButton changed, Qt::MouseButtons held) {
    if (target.isNull()) return;
    QMouseEvent event(type, point, target->mapToGlobal(point), changed, held, modifiers);
    Deliver(target, event);
  };
  switch (std::uniform_int_distribution<int>(0, 9)(m_random)) {
    case 0:
    case 1:
    case 2:
    case 3:
      mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
      break;
    case 4:
    case 5:
      mouse(QEvent::MouseButtonPress, at, button, button);
      mouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
      break;
    case 6:  // a double click: press, release, the double click, release
      mouse(QEvent::MouseButtonPress, at, button, button);
      mouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
      mouse(QEvent::MouseButtonDblClick, at, button, button);
      mouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
      break;
    case 7: {  // a drag to another point
      const QPoint to = PointIn(*target);
      mouse(QEvent::MouseButtonPress, at, button, button);
      for (int step = 1; step <= 3; ++step) mouse(QEvent::MouseMove, at + (to - at) * step / 3, Qt::NoButton, button);
      mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
      break;
    }
    default: {
      const int notches = std::uniform_int_distribution<int>(-3, 3)(m_random);
      QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, notches * 120), Qt::NoButton, modifiers,
                        Qt::NoScrollPhase, false);
      Deliver(target, event);
      break;
    }
  }
}

void TSyntheticInput::SendKey(const QPointer<QWidget>& target) {
  const Qt::Key key = PickOne(m_random, kSyntheticKeys);
  const Qt::KeyboardModifiers modifiers = PickOne(m_random, kSyntheticModifiers);
  const bool printable = key >= Qt::Key_Space && key <= Qt::Key_Z && modifiers != Qt::ControlModifier &&
                         modifiers != Qt::AltModifier;
  const QString text = printable ? QString(QChar(static_cast<char16_t>(key))).toLower() : QString();
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  Deliver(target, press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  Deliver(target, release);
}

std::unique_ptr<TSyntheticInput> SendSyntheticInputWhenAsked() {
  bool ok = false;
  const unsigned seed = qEnvironmentVariable("VELMORA_SYNTHETIC_INPUT").toUInt(&ok);
  if (!ok) return nullptr;
  return std::make_unique<TSyntheticInput>(seed);
}

}  // namespace velmora
