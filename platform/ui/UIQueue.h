// Ties the UI-thread call queue of platform/core to Qt's event loop.
#pragma once

class QCoreApplication;

namespace tv {

// Makes the calling thread the UI thread; a call queued by a worker wakes the event loop, which drains the
// queue; when the loop is about to end the queue is shut down, so that no worker waits for a dead UI thread.
void AttachUIQueue(QCoreApplication& app);

}  // namespace tv
