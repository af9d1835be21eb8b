// Plays a generated video in the real window, with OpenGL under a virtual X
// display, and checks that its picture reaches the screen.
#include "catalogue_builder.h"
#include "env_guard.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <clocale>

Q_IMPORT_QML_PLUGIN(VexaloPlugin)

class TestVideoDrawing : public QObject
{
    Q_OBJECT

private slots:
    void videoIsDrawnInTheWindow();
};

void TestVideoDrawing::videoIsDrawnInTheWindow()
{
    QTemporaryDir home;
    EnvGuard env;
    env.unset("USERPROFILE");
    env.set("HOME", home.path().toUtf8());
    const QString library = home.path() + "/Documents/VexaloKaraokeVideos";
    QVERIFY(QDir().mkpath(library));
    const QString video = testVideo(6.0);
    QVERIFY(!video.isEmpty());
    QVERIFY(QFile::copy(video, library + "/Mire - Couleurs.mp4"));
    QVERIFY(QFile::copy(video, library + "/Artiste - Chanson.mp4"));

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Vexalo/qml/Main.qml")));
    QCOMPARE(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);

    QObject *stack = window->property("stack").value<QObject *>();
    QObject *screen = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((screen = stack->property("currentItem").value<QObject *>())
                                 && screen->objectName() == "karaokeScreen",
                             10000);
    QObject *karaoke = screen->property("karaoke").value<QObject *>();
    QMetaObject::invokeMethod(karaoke, "playVideo", Q_ARG(QString, QStringLiteral("Mire - Couleurs")));
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("playing").toBool(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("sliderValue").toInt() >= 1, 15000);

    auto *area = screen->findChild<QQuickItem *>("videoArea");
    QVERIFY(area);
    const QRectF rect = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
    const QImage frame = window->grabWindow();
    const QString shot = QDir::currentPath() + "/player-drawing.png";
    frame.save(shot);

    // The test pattern's colour bars must show in the video area, above the control bar.
    const qreal ratio = frame.devicePixelRatio();
    int colourful = 0;
    int sampled = 0;
    for (int y = int(rect.top() + rect.height() * 0.2); y < int(rect.top() + rect.height() * 0.6); y += 4) {
        for (int x = int(rect.left() + 10); x < int(rect.right() - 10); x += 4) {
            const QColor colour = frame.pixelColor(int(x * ratio), int(y * ratio));
            ++sampled;
            if (colour.saturation() > 100 && colour.value() > 100)
                ++colourful;
        }
    }
    QVERIFY2(colourful > sampled / 4,
             qPrintable(QStringLiteral("%1 of %2 sampled pixels are coloured; see %3").arg(colourful).arg(sampled).arg(shot)));
}

int main(int argc, char *argv[])
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    TestVideoDrawing test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_video_drawing.moc"
