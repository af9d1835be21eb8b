#include "widgets/side_bar_width.h"

#include "utils/settings_store.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace vexalo {

namespace {

// One store for every side bar of the process: the side bar is made anew
// each time it is shown, and then finds the width at once.
SettingsStore *sharedStore()
{
    static QPointer<SettingsStore> store;
    if (!store)
        store = new SettingsStore(QCoreApplication::instance());
    return store;
}

} // namespace

SideBarWidth::SideBarWidth(QObject *parent) : SideBarWidth(sharedStore(), parent) {}

SideBarWidth::SideBarWidth(SettingsStore *store, QObject *parent) : QObject(parent), m_store(store)
{
    if (m_store->isLoaded())
        readStored();
    else
        connect(m_store, &SettingsStore::loaded, this, &SideBarWidth::readStored);
}

void SideBarWidth::readStored()
{
    bool ok = false;
    const int stored = m_store->value(kKey).toInt(&ok);
    if (!ok || m_moved)
        return;
    m_chosen = std::clamp(stored, kMinimum, kMaximum);
    emit valueChanged();
}

int SideBarWidth::maximum() const
{
    if (m_windowWidth <= 0)
        return kMaximum;
    return std::clamp(m_windowWidth / 2, kMinimum, kMaximum);
}

void SideBarWidth::setWindowWidth(int width)
{
    if (width == m_windowWidth)
        return;
    m_windowWidth = width;
    emit valueChanged();
}

void SideBarWidth::dragTo(int width)
{
    m_moved = true;
    const int chosen = std::clamp(width, kMinimum, maximum());
    if (chosen == m_chosen)
        return;
    m_chosen = chosen;
    emit valueChanged();
}

void SideBarWidth::keep()
{
    if (m_store->value(kKey).toInt() != m_chosen)
        m_store->setValue(kKey, m_chosen);
}

bool SideBarWidth::key(int key, int modifiers)
{
    if ((Qt::KeyboardModifiers(modifiers) & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (key) {
    case Qt::Key_Left:
        dragTo(value() - kStep);
        break;
    case Qt::Key_Right:
        dragTo(value() + kStep);
        break;
    case Qt::Key_Home:
        dragTo(kMinimum);
        break;
    case Qt::Key_End:
        dragTo(kMaximum);
        break;
    default:
        return false;
    }
    keep();
    return true;
}

} // namespace vexalo
