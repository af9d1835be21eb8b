#include "settings_sandbox.h"

#include "utils/settings_store.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

void useTemporarySettings()
{
    static QTemporaryDir folder;
    QCoreApplication::setOrganizationName(QStringLiteral("Vexalo Tests"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

void clearTemporarySettings()
{
    vexalo::SettingsStore::flush();
    QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
              QCoreApplication::applicationName())
        .clear();
}
