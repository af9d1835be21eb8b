// The phones' remote in the real window, under a virtual X display: the
// settings section turned on with a click shows QR codes that read back as
// the links (zbar on what the window draws), "Nouveau code" changes them,
// and between songs the video shows the code and what comes next (the
// board itself: tst_up_next_window).
#include "env_guard.h"
#include "party/party_queue.h"
#include "remote_phone.h"
#include "widgets/song_queue_model.h"
#include "player_window.h"
#include "playback/mpv_handle.h"
#include "remote/remote_state.h"
#include "remote/song_index.h"
#include "window_items.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(VexaloPlugin)

using namespace vexalo;

namespace {

constexpr int kWait = 20'000;

// Scrolls the page the item is on until it shows, as the user would.
void bringIntoView(QQuickItem *item)
{
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (up->inherits("QQuickFlickable")) {
            auto *content = up->property("contentItem").value<QQuickItem *>();
            const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
            const qreal most = std::max<qreal>(0, up->property("contentHeight").toReal() - up->height());
            up->setProperty("contentY", std::clamp<qreal>(y - 40, 0, most));
            return;
        }
    }
}

// Brought into view first, as the user scrolls to it.
void clickShown(QQuickWindow *window, QQuickItem *item)
{
    QVERIFY(item);
    bringIntoView(item);
    click(window, item);
}

// Whether zbar comes to read exactly these codes in the window, within the
// wait (each look grabs the window and runs zbar: timed by a deadline).
bool codesCome(QQuickWindow *window, const QStringList &wanted);

// What zbar reads in the window as it is drawn now, one code a line, sorted.
QStringList codesShown(QQuickWindow *window)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("window.png"));
    window->grabWindow().save(file);
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    zbar.waitForFinished(kWait);
    QStringList codes = QString::fromUtf8(zbar.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    codes.sort();
    // The overlay behind the settings may show the same code.
    codes.removeDuplicates();
    return codes;
}

bool codesCome(QQuickWindow *window, const QStringList &wanted)
{
    QStringList got;
    const bool came = QTest::qWaitFor([&] { return (got = codesShown(window)) == wanted; }, kWait);
    if (!came)
        qWarning() << "codes shown:" << got << "wanted:" << wanted;
    return came;
}

void screenshot(QQuickWindow *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("VEXALO_SCREENSHOTS");
    if (!folder.isEmpty())
        window->grabWindow().save(folder + u'/' + name);
}

} // namespace

class TestRemoteWindow : public QObject
{
    Q_OBJECT

    EnvGuard env;
    QTemporaryDir folder;
    std::unique_ptr<PlayerWindow> player;
    RemoteState *remote = nullptr;
    QQuickWindow *window = nullptr;
    const QStringList titles{QStringLiteral("Abba - Waterloo"), QStringLiteral("Zaz - Je veux"),
                             QStringLiteral("<b>Gras - <i>Penché")};

    // An item anywhere in the window, popups included (drawn below the overlay,
    // which is no QObject parent of theirs).
    QQuickItem *item(const char *name) const { return visualChild(window->contentItem(), QString::fromLatin1(name)); }
    // The texts drawn below an item that hold a given piece.
    static QList<QQuickItem *> textsHolding(QQuickItem *item, const QString &piece)
    {
        QList<QQuickItem *> found;
        for (QQuickItem *below : item->childItems()) {
            if (below->isVisible() && below->inherits("QQuickText") && below->property("text").toString().contains(piece))
                found.append(below);
            found += textsHolding(below, piece);
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        env.set("VEXALO_REMOTE_ADDRESS", "127.0.0.1");
        env.set("VEXALO_REMOTE_PORT", "0");
        vexalo::PlayerOptions::defaults().audioOutput = QStringLiteral("null");
        const QString video = folder.filePath(QStringLiteral("song.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=15",
                                                "-t", "30", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", video});
        QVERIFY(ffmpeg.waitForFinished(120'000) && ffmpeg.exitCode() == 0);
        player = std::make_unique<PlayerWindow>(video, titles);
        QVERIFY(player->open());
        window = player->window();
        remote = player->screen()->findChild<RemoteState *>(QStringLiteral("remote"));
        QVERIFY(remote);
        QTRY_VERIFY_WITH_TIMEOUT(remote->ready(), kWait);
    }

    void settingsShowTheCodes()
    {
        QObject *page = player->screen()->findChild<QObject *>(QStringLiteral("settingsPage"));
        QVERIFY(page);
        QMetaObject::invokeMethod(page, "open");
        QTRY_VERIFY_WITH_TIMEOUT(page->property("opened").toBool(), kWait);
        // Off until the user turns it on: nothing listens, no code shows.
        QVERIFY(!remote->enabled());
        QVERIFY(!remote->listening());
        QVERIFY(item("remoteSection"));
        clickShown(window, item("remoteSwitch"));
        QTRY_VERIFY_WITH_TIMEOUT(remote->listening(), kWait);
        QVERIFY(item("guestQrCode")->isVisible());
        bringIntoView(item("guestUrl"));
        QVERIFY(codesCome(window, QStringList{remote->guestUrl()}));
        // The section from its title on, the code whole.
        bringIntoView(item("remoteSwitch"));
        QVERIFY(codesCome(window, QStringList{remote->guestUrl()}));
        screenshot(window, QStringLiteral("remote-settings.png"));

        // The host's link shows only when asked for, with its own code.
        QVERIFY(!item("hostQrCode")->isVisible());
        clickShown(window, item("hostLinkButton"));
        QTRY_VERIFY_WITH_TIMEOUT(item("hostQrCode")->isVisible(), kWait);
        bringIntoView(item("hostUrl"));
        QVERIFY(QTest::qWaitFor([&] { return codesShown(window).contains(remote->hostUrl()); }, kWait));
        clickShown(window, item("hostLinkButton"));

        // "Nouveau code": the code shown is the new link.
        const QString before = remote->guestUrl();
        clickShown(window, item("newCodeButton"));
        QTRY_VERIFY_WITH_TIMEOUT(remote->guestUrl() != before, kWait);
        QVERIFY(codesCome(window, QStringList{remote->guestUrl()}));
        QMetaObject::invokeMethod(page, "close");
        QTRY_VERIFY_WITH_TIMEOUT(!page->property("visible").toBool(), kWait);
    }

    void laptopShowsThePhonesQueue()
    {
        QVERIFY(remote->listening());
        const QUrl link(remote->guestUrl());
        const QByteArray token = link.path().split(u'/').value(2).toLatin1();
        const QString origin = QStringLiteral("http://") + link.authority();
        RemotePhone alice(quint16(link.port()), token, origin);
        RemotePhone bruno(quint16(link.port()), token, origin);
        QVERIFY(alice.waitOpen() && bruno.waitOpen());
        alice.send({{"type", "hello"}, {"name", "Alice"}, {"owner", QString(32, u'a')}});
        bruno.send({{"type", "hello"}, {"name", "Bruno"}, {"owner", QString(32, u'b')}});
        const auto songId = [](const QString &title) { return QString::fromLatin1(SongIndex::idOf(title)); };
        alice.send({{"type", "add"}, {"song", songId(titles[0])}, {"singer", "Alice"}});
        alice.send({{"type", "add"}, {"song", songId(titles[1])}, {"singer", "Alice"}});
        bruno.send({{"type", "add"}, {"song", songId(titles[1])}, {"singer", "Bruno"}});

        // The queue panel's rows, as the laptop lists them, and the phones' queue.
        auto *queue = player->karaoke()->property("queue").value<SongQueueModel *>();
        QVERIFY(queue);
        const auto laptop = [&] {
            QStringList rows;
            for (int row = 0; row < queue->rowCount(); ++row) {
                const QModelIndex index = queue->index(row);
                rows << index.data(SongQueueModel::SongNameRole).toString() + u'/'
                            + index.data(SongQueueModel::SingerRole).toString();
            }
            return rows;
        };
        const auto phone = [](const RemotePhone &p) {
            QStringList rows;
            if (const auto state = p.lastState()) {
                for (const QJsonValue entry : (*state)[QStringLiteral("queue")].toArray())
                    rows << entry[QStringLiteral("title")].toString() + u'/' + entry[QStringLiteral("singer")].toString();
            }
            return rows;
        };
        const QStringList interleaved{QStringLiteral("Waterloo/Alice"), QStringLiteral("Je veux/Bruno"),
                                      QStringLiteral("Je veux/Alice")};
        QTRY_COMPARE_WITH_TIMEOUT(laptop(), interleaved, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(phone(alice), interleaved, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(phone(bruno), interleaved, kWait);

        // A song taken out on the laptop goes from the phones.
        queue->remove(1);
        const QStringList after{QStringLiteral("Waterloo/Alice"), QStringLiteral("Je veux/Alice")};
        QCOMPARE(laptop(), after);
        QTRY_COMPARE_WITH_TIMEOUT(phone(alice), after, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(phone(bruno), after, kWait);
        queue->remove(0);
        queue->remove(0);
        QTRY_COMPARE_WITH_TIMEOUT(phone(alice), QStringList(), kWait);
    }

    void overlayBetweenSongs()
    {
        QVERIFY(remote->enabled());
        auto *overlay = item("upNextBoard");
        QVERIFY(overlay);
        // No song yet: the code and the invitation over the video.
        QTRY_VERIFY_WITH_TIMEOUT(overlay->isVisible(), kWait);
        QVERIFY(codesCome(window, QStringList{remote->guestUrl()}));
        // The player screen's own queue.
        QVERIFY(remote->party());
        QVERIFY(remote->party()->add(titles[2], QStringLiteral("<u>Léa</u>"), QString()).added());
        // Markup in a title or a name shows as its characters.
        QQuickItem *song = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((song = item("boardSong")) && song->isVisible(), kWait);
        QCOMPARE(song->property("text").toString(), QStringLiteral("<i>Penché — <b>Gras"));
        QCOMPARE(song->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(item("boardSinger")->property("text").toString(), QStringLiteral("<u>Léa</u>"));
        QCOMPARE(item("boardSinger")->property("textFormat").toInt(), int(Qt::PlainText));
        // Wherever the window shows that title (the side bar's card, the overlay, the
        // queue panel when shown), it shows those characters.
        const QList<QQuickItem *> marked = textsHolding(window->contentItem(), QStringLiteral("<i>"));
        QVERIFY(marked.size() >= 2);
        for (QQuickItem *text : marked)
            QVERIFY2(text->property("textFormat").toInt() == int(Qt::PlainText), qPrintable(text->property("text").toString()));
        screenshot(window, QStringLiteral("remote-overlay.png"));
        // The queue's row, with the phone's name, and its tool tip under the pointer.
        QQuickItem *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = item("queueRow")) && row->isVisible(), kWait);
        QTest::mouseMove(window, row->mapToScene(QPointF(30, row->height() / 2)).toPoint());
        QObject *tip = row->findChild<QObject *>(QStringLiteral("titleToolTip"));
        QVERIFY(tip);
        QTRY_VERIFY_WITH_TIMEOUT(tip->property("visible").toBool(), kWait);
        auto *tipText = tip->property("contentItem").value<QQuickItem *>();
        QVERIFY(tipText && tipText->property("text").toString().contains(QStringLiteral("<i>")));
        QCOMPARE(tipText->property("textFormat").toInt(), int(Qt::PlainText));
        const QList<QQuickItem *> named = textsHolding(window->contentItem(), QStringLiteral("<u>"));
        QVERIFY(named.size() >= 2); // the overlay and the queue's row
        for (QQuickItem *text : named)
            QVERIFY2(text->property("textFormat").toInt() == int(Qt::PlainText), qPrintable(text->property("text").toString()));
        QTest::mouseMove(window, QPoint(window->width() - 10, 10));

        // A song plays: the lyrics are left alone.
        player->play(titles[0]);
        QTRY_VERIFY_WITH_TIMEOUT(player->karaoke()->property("playing").toBool(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!overlay->isVisible(), kWait);

        // Turned off: nothing listens and nothing shows.
        remote->setEnabled(false);
        QVERIFY(!remote->listening());
        QVERIFY(!overlay->isVisible());
    }
};

int main(int argc, char *argv[])
{
    PlayerWindow::useOpenGL();
    QGuiApplication app(argc, argv);
    PlayerWindow::setUpApplication();
    TestRemoteWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_remote_window.moc"
