#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QWindow>
#include <QtQml/QQmlExtensionPlugin>

#include "catalogue/network_init.h"
#include "library/library_folder.h"
#include "library/library_volume.h"
#include "platform/quit_requests.h"
#include "playback/video_scene.h"
#include "utils/log_file.h"
#include "utils/settings_store.h"
#include "utils/single_instance.h"

#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include <clocale>

Q_IMPORT_QML_PLUGIN(VexaloPlugin)

namespace {

// What closing the window does: the windows close, and the application
// quits (even when the TV's window is still open), its settings written as
// its object goes.
void endAsWhenTheWindowCloses(QQmlApplicationEngine &engine)
{
    for (QObject *root : engine.rootObjects()) {
        if (auto *window = qobject_cast<QWindow *>(root))
            window->close();
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char *argv[])
{
    // Heard from the very start to the very end: a request to end that comes
    // while the program starts waits until it runs; one that comes as it
    // ends is ignored, so that nothing cuts the last writes short.
    vexalo::platform::QuitRequests quitRequests;
    // Named first: the log file lives in the application's data folder.
    QGuiApplication::setOrganizationName(QStringLiteral("Vexalo"));
    QGuiApplication::setApplicationName(QStringLiteral("Vexalo Karaoke"));
    vexalo::keepDiagnosticsInLogFile();
    vexalo::prepareVideoScene();
    QGuiApplication app(argc, argv);
    // Ties the window to its desktop entry (its icon in docks and task bars).
    QGuiApplication::setDesktopFileName(QStringLiteral("fr.vexalo.Karaoke"));
    // libmpv refuses any numeric locale but "C".
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // A second start (the icon clicked twice) brings the first window
    // forward instead of opening another on the same library.
    vexalo::SingleInstance instance(vexalo::libraryFolderPath().value_or(QStringLiteral("-")));
    if (!instance.claim())
        return 0;
    vexalo::initialiseNetwork();
    vexalo::warnAboutLibraryVolume();

    QQmlApplicationEngine engine;
    QObject::connect(&instance, &vexalo::SingleInstance::raiseRequested, &engine, [&engine] {
        for (QObject *root : engine.rootObjects()) {
            if (auto *window = qobject_cast<QWindow *>(root)) {
                if (window->windowStates() & Qt::WindowMinimized)
                    window->showNormal();
                window->raise();
                window->requestActivate();
            }
        }
    });
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Vexalo/qml/Main.qml")));

    // A logout, a shutdown, `kill` or Ctrl+C in a terminal (SIGTERM, SIGINT,
    // SIGHUP; a console's events on Windows) ends the program as closing its
    // window does.
    if (!quitRequests.listening())
        qWarning("Les demandes d'arrêt du système ne seront pas entendues (code %d)", quitRequests.error());
    quitRequests.setHandler([&engine] {
        QMetaObject::invokeMethod(&engine, [&engine] { endAsWhenTheWindowCloses(engine); }, Qt::QueuedConnection);
    });
#if QT_CONFIG(sessionmanager)
    // The windowed program on Windows hears a logout or a shutdown from the
    // session: asked to save, it writes what is still on its way; the
    // session's end then emits aboutToQuit, where the settings are written
    // again, and stops the process.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [](QSessionManager &) { vexalo::SettingsStore::flush(); });
#endif
    const int code = app.exec();
    quitRequests.setHandler({});
    return code;
}
