// Ties the UI-thread call queue of platform/core to Qt's event loop.
#include "platform/ui/UIQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "platform/core/Threads.h"

namespace tv {

void AttachUIQueue(QCoreApplication& app) {
  SetUIThread();
  QPointer<QCoreApplication> target(&app);
  // Called on the posting thread: a queued invocation is the thread-safe way into the loop.
  SetWakeUpHook([target] {
    if (QCoreApplication* a = target.data())
      QMetaObject::invokeMethod(a, [] { ProcessMessages(); }, Qt::QueuedConnection);
  });
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
    ShutdownUIQueue();
    SetWakeUpHook({});
  });
}

}  // namespace tv
