// Plays a generated video in the real window, with OpenGL under a virtual X
// display, and checks that its picture reaches the screen.
#include "catalogue_builder.h"
#include "player_window.h"

#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>


Q_IMPORT_QML_PLUGIN(VexaloPlugin)

class TestVideoDrawing : public QObject
{
    Q_OBJECT

private slots:
    void videoIsDrawnInTheWindow();
};

void TestVideoDrawing::videoIsDrawnInTheWindow()
{
    const QString video = twoToneVideo();
    QVERIFY(!video.isEmpty());
    PlayerWindow app(video, {"Mire - Couleurs", "Artiste - Chanson"});
    QVERIFY(app.open());
    QQuickWindow *window = app.window();
    QCOMPARE(window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    QObject *screen = app.screen();
    QObject *karaoke = app.karaoke();
    app.play("Mire - Couleurs");
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("playing").toBool(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("sliderValue").toInt() >= 1, 15000);

    auto *area = screen->findChild<QQuickItem *>("videoArea");
    QVERIFY(area);
    const QRectF rect = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
    const QImage frame = window->grabWindow();
    const QString shot = QDir::currentPath() + "/player-drawing.png";
    frame.save(shot);

    // The 16:9 picture fits the area's width, centred on black: red above, blue below.
    const qreal ratio = frame.devicePixelRatio();
    const qreal pictureHeight = rect.width() * 9 / 16;
    const qreal pictureTop = rect.top() + (rect.height() - pictureHeight) / 2;
    auto colourAt = [&](qreal x, qreal y) { return frame.pixelColor(int(x * ratio), int(y * ratio)); };
    auto share = [&](qreal fromY, qreal toY, auto matches) {
        int hits = 0, sampled = 0;
        for (qreal y = fromY; y < toY; y += 4) {
            for (qreal x = rect.left() + 10; x < rect.right() - 10; x += 8) {
                ++sampled;
                hits += matches(colourAt(x, y)) ? 1 : 0;
            }
        }
        return double(hits) / std::max(1, sampled);
    };
    auto red = [](const QColor &c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; };
    auto blue = [](const QColor &c) { return c.blue() > 150 && c.red() < 90 && c.green() < 90; };
    auto black = [](const QColor &c) { return c.value() < 40; };
    const QString where = QStringLiteral(" (see %1)").arg(shot);
    QVERIFY2(share(pictureTop + pictureHeight * 0.1, pictureTop + pictureHeight * 0.4, red) > 0.9, qPrintable("top not red" + where));
    QVERIFY2(share(pictureTop + pictureHeight * 0.6, pictureTop + pictureHeight * 0.7, blue) > 0.9, qPrintable("bottom not blue" + where));
    if (pictureTop - rect.top() > 12)
        QVERIFY2(share(rect.top() + 60, pictureTop - 4, black) > 0.9, qPrintable("no black band above" + where));
}

int main(int argc, char *argv[])
{
    PlayerWindow::useOpenGL();
    QGuiApplication app(argc, argv);
    PlayerWindow::setUpApplication();
    TestVideoDrawing test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_video_drawing.moc"
