#include "utils/settings_writes.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QPointer>

namespace vexalo {

SettingsWrites *SettingsWrites::instance()
{
    static QPointer<SettingsWrites> writes;
    if (!writes) {
        Q_ASSERT(QCoreApplication::instance());
        writes = new SettingsWrites(QCoreApplication::instance());
    }
    return writes;
}

SettingsWrites *SettingsWrites::create(QQmlEngine *, QJSEngine *)
{
    SettingsWrites *shared = instance();
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    return shared;
}

void SettingsWrites::noteWrite(const QString &failure)
{
    if (failure == m_problemText)
        return;
    if (!failure.isEmpty())
        qWarning("%s", qPrintable(failure));
    m_problemText = failure;
    emit problemTextChanged();
}

} // namespace vexalo
