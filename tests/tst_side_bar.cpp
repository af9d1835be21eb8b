// The side bar's rules: summary, search, song name and artist, highlight, and
// the update button's connection check.
#include "catalogue/connectivity_probe.h"
#include "silent_listener.h"
#include "widgets/side_bar_state.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>


using namespace vexalo;

namespace {

SongList songsOf(const QStringList &titles, const QStringList &sizes = {})
{
    QList<SongEntry> entries;
    for (qsizetype i = 0; i < titles.size(); ++i)
        entries.append({titles[i], sizes.value(i, QStringLiteral("0"))});
    return SongList(entries);
}

QStringList listed(SongListModel &model)
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row)
        titles << model.data(model.index(row), SongListModel::TitleRole).toString();
    return titles;
}

QStringList highlighted(SongListModel &model)
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.data(model.index(row), SongListModel::HighlightedRole).toBool())
            titles << model.data(model.index(row), SongListModel::TitleRole).toString();
    }
    return titles;
}

const QStringList kLibrary{"Célestine Aubry - Pour que la lune se lève", "ABCédaire - La Valse des lettres",
                           "Les Zazous du Port - Je danse", "Marin Lestrade - Alors on chante", "  abc spaced"};

} // namespace

class TestSideBar : public QObject
{
    Q_OBJECT

private slots:
    void summary_data();
    void summary();
    void filter_data();
    void filter();
    void songNameAndArtist_data();
    void songNameAndArtist();
    void highlightFollowsCurrentTitle();
    void updateCheck_data();
    void updateCheck();
    void sideBarGoneDuringCheck();
};

void TestSideBar::summary_data()
{
    QTest::addColumn<QStringList>("sizes");
    QTest::addColumn<QString>("text");
    QTest::newRow("one and a half") << QStringList{"1073741824", "536870912", "0"} << "3 musiques - 1.50 Go";
    QTest::newRow("tiny") << QStringList{"1000"} << "1 musiques - 0.00 Go";
    QTest::newRow("none") << QStringList{} << "0 musiques - 0.00 Go";
    QTest::newRow("beyond 32 bits") << QStringList{"5368709120", "5368709120"} << "2 musiques - 10.00 Go";
    QTest::newRow("vanished and odd sizes count 0") << QStringList{"-1", "abc", "1073741824"}
                                                    << "3 musiques - 1.00 Go";
}

void TestSideBar::summary()
{
    QFETCH(QStringList, sizes);
    QFETCH(QString, text);
    QStringList titles;
    for (qsizetype i = 0; i < sizes.size(); ++i)
        titles << QStringLiteral("Song %1").arg(i);
    SideBarState state;
    state.setSongs(songsOf(titles, sizes));
    QCOMPARE(state.summaryText(), text);
    state.filterSongs("no such song"); // the summary counts the whole list
    QCOMPARE(state.summaryText(), text);
}

void TestSideBar::filter_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("empty gives all") << "" << kLibrary;
    QTest::newRow("upper case") << "ABC" << QStringList{"ABCédaire - La Valse des lettres", "  abc spaced"};
    QTest::newRow("lower case") << "abc" << QStringList{"ABCédaire - La Valse des lettres", "  abc spaced"};
    QTest::newRow("leading blanks kept") << "  abc" << QStringList{"  abc spaced"};
    QTest::newRow("artist") << "zaz" << QStringList{"Les Zazous du Port - Je danse"};
    QTest::newRow("accents are not folded") << "celestine" << QStringList{};
    QTest::newRow("accented") << "CÉLESTINE" << QStringList{"Célestine Aubry - Pour que la lune se lève"};
    QTest::newRow("no match") << "xyz" << QStringList{};
}

void TestSideBar::filter()
{
    QFETCH(QString, query);
    QFETCH(QStringList, titles);
    SideBarState state;
    state.setSongs(songsOf(kLibrary));
    QSignalSpy reset(state.filteredSongs(), &QAbstractItemModel::modelReset);
    state.filterSongs(query);
    QCOMPARE(listed(*state.filteredSongs()), titles);
    QCOMPARE(reset.count(), titles == kLibrary ? 0 : 1);
}

void TestSideBar::songNameAndArtist_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("songName");
    QTest::addColumn<QString>("artist");
    QTest::newRow("artist and song") << "Artiste - Chanson" << "Chanson" << "Artiste";
    QTest::newRow("no hyphen") << "Chanson" << "Chanson" << "Chanson";
    QTest::newRow("hyphenated artist") << "Jean-Pierre - Titre" << "Titre" << "Jean-Pierre";
    QTest::newRow("three parts") << "A - B - C" << "B" << "A";
    QTest::newRow("bare hyphen") << "Artiste-Chanson" << "Chanson" << "Artiste";
    QTest::newRow("empty") << "" << "" << "";
}

void TestSideBar::songNameAndArtist()
{
    QFETCH(QString, title);
    QFETCH(QString, songName);
    QFETCH(QString, artist);
    const SongDisplay display = songDisplay(title);
    QCOMPARE(display.songName, songName);
    QCOMPARE(display.artist, artist);
}

void TestSideBar::highlightFollowsCurrentTitle()
{
    SideBarState state;
    state.setSongs(songsOf(kLibrary));
    SongListModel &model = *state.filteredSongs();
    QCOMPARE(highlighted(model), QStringList{});

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    state.setCurrentTitle("Les Zazous du Port - Je danse");
    QCOMPARE(highlighted(model), QStringList{"Les Zazous du Port - Je danse"});
    QCOMPARE(changed.count(), 1);

    state.filterSongs("a");
    state.setCurrentTitle("Marin Lestrade - Alors on chante");
    QCOMPARE(highlighted(model), QStringList{"Marin Lestrade - Alors on chante"});
    state.setCurrentTitle("les zazous du port - je danse"); // exact, case-sensitive
    QCOMPARE(highlighted(model), QStringList{});
}

void TestSideBar::updateCheck_data()
{
    QTest::addColumn<QString>("target"); // "listening", "refused" or "silent"
    QTest::addColumn<bool>("connected");
    QTest::newRow("answers") << "listening" << true;
    QTest::newRow("refused") << "refused" << false;
    QTest::newRow("no answer within 2 seconds") << "silent" << false;
}

void TestSideBar::updateCheck()
{
    QFETCH(QString, target);
    QFETCH(bool, connected);

    QTcpServer listening;
    QVERIFY(listening.listen(QHostAddress::LocalHost, 0));
    SilentListener silent;
    const quint16 port = target == "listening" ? listening.serverPort()
                         : target == "silent"  ? silent.port()
                                               : closedLoopbackPort();
    QVERIFY(port != 0);

    ConnectivityProbe probe(QHostAddress::LocalHost, port);
    SideBarState state;
    state.setProbe(&probe);
    QSignalSpy update(&state, &SideBarState::openUpdateDialog);
    QSignalSpy noConnection(&state, &SideBarState::showNoConnectionDialog);
    state.checkForUpdate();
    QVERIFY(state.checking());
    QTRY_COMPARE_WITH_TIMEOUT(update.count() + noConnection.count(), 1, 5000);
    QCOMPARE(update.count(), connected ? 1 : 0);
    QVERIFY(!state.checking());
    QTest::qWait(100);
    QCOMPARE(update.count() + noConnection.count(), 1); // one outcome only
}

void TestSideBar::sideBarGoneDuringCheck()
{
    QTcpServer listening;
    QVERIFY(listening.listen(QHostAddress::LocalHost, 0));
    ConnectivityProbe probe(QHostAddress::LocalHost, listening.serverPort());
    bool opened = false;
    {
        SideBarState state;
        state.setProbe(&probe);
        connect(&state, &SideBarState::openUpdateDialog, [&] { opened = true; });
        connect(&state, &SideBarState::showNoConnectionDialog, [&] { opened = true; });
        state.checkForUpdate();
    }
    QTest::qWait(300);
    QVERIFY(!opened);
}

QTEST_GUILESS_MAIN(TestSideBar)
#include "tst_side_bar.moc"
