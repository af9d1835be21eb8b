#include "screens/first_input_watch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

namespace vexalo {

FirstInputWatch::FirstInputWatch(QObject *parent) : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool FirstInputWatch::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        if (!m_seen) {
            m_seen = true;
            // Not from inside the event's delivery: whoever listens may
            // start work of its own.
            QMetaObject::invokeMethod(this, &FirstInputWatch::firstInput, Qt::QueuedConnection);
            if (QCoreApplication *app = QCoreApplication::instance())
                app->removeEventFilter(this);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vexalo
