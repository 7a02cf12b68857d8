#pragma once

// Linear opacity animation of one control, driven by the layer's clock. A timer steps it
// in real time; a manual clock steps every running animation when it moves.

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <cstdint>

namespace kyrn::ui {

class Control;

class OpacityAnimation : public QObject {
public:
    explicit OpacityAnimation(Control& target);
    ~OpacityAnimation() override;

    void start(float to, std::uint64_t durationMs);
    void stop();
    bool isRunning() const { return m_running; }
    void step(std::uint64_t nowMs);

    // Steps every running animation to the current clock time.
    static void stepAll();

private:
    Control& m_target;
    QTimer m_timer;
    float m_from = 0;
    float m_to = 0;
    std::uint64_t m_startMs = 0;
    std::uint64_t m_durationMs = 0;
    bool m_running = false;
};

} // namespace kyrn::ui
