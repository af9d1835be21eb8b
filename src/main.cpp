#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include "catalogue/network_init.h"

#include <clocale>

Q_IMPORT_QML_PLUGIN(VexaloPlugin)

int main(int argc, char *argv[])
{
    // The video item draws through OpenGL: the scene graph must use it too.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Vexalo"));
    QGuiApplication::setApplicationName(QStringLiteral("Vexalo Karaoke"));
    // libmpv refuses any numeric locale but "C".
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    vexalo::initialiseNetwork();

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Vexalo/qml/Main.qml")));
    return app.exec();
}
