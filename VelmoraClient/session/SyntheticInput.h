#pragma once
// A diagnostic for long runs of generated session scripts: a user at the screen who never
// stops, off unless the environment asks for it:
//   VELMORA_SYNTHETIC_INPUT=SEED   every 20 ms the window's thread hands one or a few mouse and
//                                  keyboard events (moves, clicks, double clicks, drags, wheel
//                                  turns, keys with and without modifiers)
//                                  to the top window (a modal one while it is up), at points
//                                  inside it; the same seed, the same sequence of events
// The events go through the window's own dispatch, as the window system's would: a modal window
// blocks the others, the keys go to the focused control. A file dialog it types into is made
// read-only and kept on the working folder, so that it changes no file outside a run's own.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <random>

class QWidget;

namespace velmora {

class TSyntheticInput : public QObject {
 public:
  explicit TSyntheticInput(unsigned seed);

  // Hands one turn's events to `target` now (what the timer does with the top window); the
  // turn ends early when an event closes the window. A file dialog is confined first.
  void SendTurn(const QPointer<QWidget>& target);

 private:
  void SendMouse(const QPointer<QWidget>& target);
  void SendKey(const QPointer<QWidget>& target);
  QPoint PointIn(const QWidget& target);

  std::mt19937 m_random;
  QTimer m_timer;
};

// The input the environment asks for, on this thread's windows, or null.
std::unique_ptr<TSyntheticInput> SendSyntheticInputWhenAsked();

}  // namespace velmora
