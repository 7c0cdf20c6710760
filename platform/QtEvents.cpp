/*
 * Connects yielding to Qt for the calling thread alone; call it once that thread has an event
 * dispatcher, or the idle reset stays unconnected.
 */
#include "platform/QtEvents.h"

#include "platform/core/Events.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace platform {

void InstallQtEventPump()
{
    SetEventProcessor([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] { ResetYieldBatch(); });
}

} // namespace platform
