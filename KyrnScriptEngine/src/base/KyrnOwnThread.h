#pragma once
// Work that must run on an object's own thread (a control reacting to a bitmap that another
// thread changed): now when called there, otherwise queued to that thread and dropped when the
// object is gone before the thread gets to it.

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <utility>

template <class Work>
void KyrnRunOnOwnThread(QObject* object, Work work) {
  if (QThread::currentThread() == object->thread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(object, std::move(work), Qt::QueuedConnection);
}
