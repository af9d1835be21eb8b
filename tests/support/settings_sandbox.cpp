/*
 * Redirects the user-scope INI settings and XDG_DATA_HOME to one temporary folder, and empties the
 * settings on request.
 */
#include "settings_sandbox.h"

#include "utils/settings_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

void useTemporarySettings()
{
    // Static, so the folder lasts until the process ends and not just until this function returns.
    static QTemporaryDir folder;
    QCoreApplication::setOrganizationName(QStringLiteral("Vexalo Tests"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    // The application's data folder (favourites and history) too.
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path() + QStringLiteral("/data")));
}

void clearTemporarySettings()
{
    // Pending writes have to land before the clear, or they would bring old values back after it.
    vexalo::SettingsStore::flush();
    QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
              QCoreApplication::applicationName())
        .clear();
}
