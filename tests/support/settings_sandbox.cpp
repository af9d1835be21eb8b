#include "settings_sandbox.h"

#include "utils/settings_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

void useTemporarySettings()
{
    static QTemporaryDir folder;
    QCoreApplication::setOrganizationName(QStringLiteral("Vexalo Tests"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    // The application's data folder (favourites and history) too.
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path() + QStringLiteral("/data")));
    // And its cache (the QML engine's compiled files): not in the home a
    // test makes, which is gone by the time the engine writes there.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(folder.path() + QStringLiteral("/cache")));
}

void clearTemporarySettings()
{
    // Pending writes have to land before the clear, or they would bring old values back after it.
    vexalo::SettingsStore::flush();
    QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
              QCoreApplication::applicationName())
        .clear();
}
