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
#include "playback/video_scene.h"
#include "utils/log_file.h"
#include "utils/single_instance.h"

#include <clocale>

Q_IMPORT_QML_PLUGIN(VexaloPlugin)

int main(int argc, char *argv[])
{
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
    return app.exec();
}
