#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// A click in the middle of a visible item, as the user makes it.
inline void click(QQuickWindow *window, QQuickItem *item)
{
    QVERIFY(item);
    QTRY_VERIFY_WITH_TIMEOUT(item->isVisible() && item->isEnabled(), 20'000);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// An item drawn below this one (a list's delegates and a popup's content are
// no QObject children).
inline QQuickItem *visualChild(QQuickItem *item, const QString &name)
{
    for (QQuickItem *below : item->childItems()) {
        if (below->objectName() == name)
            return below;
        if (QQuickItem *found = visualChild(below, name))
            return found;
    }
    return nullptr;
}
