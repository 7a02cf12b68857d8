#pragma once
// Work that must not hold the UI thread (reading a long list, say): run on Qt's shared worker
// threads, its result handed back to the UI thread by a posted call.

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <utility>

namespace velmora {

// Runs `work` on a worker thread, then `done` with its result on the UI thread, unless
// `receiver` (an object of the UI thread) has been destroyed by then. `work` must touch
// nothing of the UI thread's; the result crosses threads, so it holds no QPixmap or control.
// The application waits for running work when it ends.
template <class TResult>
void RunOnWorker(QObject* receiver, std::function<TResult()> work, std::function<void(TResult)> done) {
  QPointer<QObject> guard(receiver);
  QThreadPool::globalInstance()->start([guard, work = std::move(work), done = std::move(done)]() mutable {
    auto result = std::make_shared<TResult>(work());
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, done = std::move(done), result]() mutable {
          if (guard) done(std::move(*result));
        },
        Qt::QueuedConnection);
  });
}

}  // namespace velmora
