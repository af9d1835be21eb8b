// The side bar's rules: summary, search, song name and artist, highlight, and
// the update button's connection check.
#include "catalogue/connectivity_probe.h"
#include "favourites/song_memory.h"
#include "settings_sandbox.h"
#include "silent_listener.h"
#include "utils/settings_store.h"
#include "widgets/side_bar_state.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QDateTime>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>


using namespace vexalo;

namespace {

// The number of songs follows titles alone: a title with no size at its place gets "0", so tests
// that don't care about sizes can leave the second list out.
SongList songsOf(const QStringList &titles, const QStringList &sizes = {})
{
    QList<SongEntry> entries;
    for (qsizetype i = 0; i < titles.size(); ++i)
        entries.append({titles[i], sizes.value(i, QStringLiteral("0"))});
    return SongList(entries);
}

// Reads the rows through the model's index and TitleRole, as a view would, so a test compares what
// is listed and in which order, not what the state holds inside.
QStringList listed(SongListModel &model)
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row)
        titles << model.data(model.index(row), SongListModel::TitleRole).toString();
    return titles;
}

// Gathers the titles of all highlighted rows rather than stopping at the first, so a second row
// left highlighted by mistake shows up in the comparison.
QStringList highlighted(SongListModel &model)
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.data(model.index(row), SongListModel::HighlightedRole).toBool())
            titles << model.data(model.index(row), SongListModel::TitleRole).toString();
    }
    return titles;
}

// One flag for each listed row, in row order, so the result can be set beside that of listed().
QList<bool> playable(SongListModel &model)
{
    QList<bool> flags;
    for (int row = 0; row < model.rowCount(); ++row)
        flags << model.data(model.index(row), SongListModel::PlayableRole).toBool();
    return flags;
}

// Waits for a store to have read its file.
bool loaded(SettingsStore &store)
{
    return store.isLoaded() || QSignalSpy(&store, &SettingsStore::loaded).wait(5000);
}

// Nine in the evening, local time, of a day in December 2026. A larger day gives a later time,
// which is what puts the history in a known order.
qint64 evening(int day)
{
    return QDateTime(QDate(2026, 12, day), QTime(21, 0)).toMSecsSinceEpoch();
}

// What a view of the model holds, rebuilt from the model's change signals
// alone: a row is its title and its day. A reset would throw a view back to
// the top, so they are counted apart.
class ViewReplay
{
public:
    explicit ViewReplay(SongListModel &model) : m_model(model)
    {
        m_rows = rows(0, model.rowCount() - 1);
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context, [this](const QModelIndex &, int first, int last) {
            ++structural;
            const QStringList added = rows(first, last);
            for (int i = 0; i < added.size(); ++i)
                m_rows.insert(first + i, added[i]);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context, [this](const QModelIndex &, int first, int last) {
            ++structural;
            m_rows.remove(first, last - first + 1);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &m_context,
                         [this](const QModelIndex &, int first, int last, const QModelIndex &, int before) {
                             ++structural;
                             const QStringList moved = m_rows.mid(first, last - first + 1);
                             m_rows.remove(first, moved.size());
                             const int at = before > last ? before - int(moved.size()) : before;
                             for (int i = 0; i < moved.size(); ++i)
                                 m_rows.insert(at + i, moved[i]);
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &m_context,
                         [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                             const QStringList fresh = rows(topLeft.row(), bottomRight.row());
                             for (int i = 0; i < fresh.size(); ++i)
                                 m_rows[topLeft.row() + i] = fresh[i];
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context, [this] {
            ++resets;
            m_rows = rows(0, m_model.rowCount() - 1);
        });
    }

    QStringList seen() const { return m_rows; }
    QStringList rows(int first, int last) const
    {
        QStringList texts;
        for (int row = first; row <= last; ++row) {
            const QModelIndex at = m_model.index(row);
            texts << at.data(SongListModel::TitleRole).toString() + " | " + at.data(SongListModel::SungOnRole).toString();
        }
        return texts;
    }

    int structural = 0; // rows inserted, removed or moved: one each
    int resets = 0;

private:
    SongListModel &m_model;
    QObject m_context;
    QStringList m_rows;
};

// The order matters, since the tests name songs by their index here. Two titles hold "abc", one in
// capitals and one after two blanks; others have accents, so letter case, blanks and accents can
// each be searched for. A title added or moved changes the expected lists below.
const QStringList kLibrary{"Célestine Aubry - Pour que la lune se lève", "ABCédaire - La Valse des lettres",
                           "Les Zazous du Port - Je danse", "Marin Lestrade - Alors on chante", "  abc spaced"};

} // namespace

class TestSideBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void summary_data();
    void summary();
    void filter_data();
    void filter();
    void songNameAndArtist_data();
    void songNameAndArtist();
    void highlightFollowsCurrentTitle();
    void chips_data();
    void chips();
    void typingWithinChips();
    void starsFromTheList();
    void libraryChangesUnderChips();
    void recentChangesInPlace_data();
    void recentChangesInPlace();
    void rememberedWidth_data();
    void rememberedWidth();
    void keyboardChoice_data();
    void keyboardChoice();
    void searchFieldKeepsTheKeys_data();
    void searchFieldKeepsTheKeys();
    void keysUnderTheEvening();
    void updateCheck_data();
    void updateCheck();
    void sideBarGoneDuringCheck();

private:
    // A song memory on disk with two stars of the library, one of a song
    // gone from it, and three songs sung, one of them gone.
    std::unique_ptr<SongMemory> seededMemory();

    // Holds the folders of all the song memories made by this class and is removed with it, at the
    // end of the run.
    QTemporaryDir m_dir;
    // Number of memories made so far; it names the next one's folder, so no test or data row finds
    // the stars of another.
    int m_memories = 0;
};

void TestSideBar::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useTemporarySettings();
}

// The caller owns the memory and must keep it alive while a state uses it. It comes back without
// waiting for its file, so callers wait for available() before they look at the lists.
std::unique_ptr<SongMemory> TestSideBar::seededMemory()
{
    // The counter goes up before it is used: the first memory is in folder "1", the second in "2",
    // and so on.
    auto memory = std::make_unique<SongMemory>(m_dir.filePath(QString::number(++m_memories)));
    // The stars are given in another order than the library's: "Les Zazous du Port" is first here
    // and third there. This lets chips() tell library order from the order of starring.
    memory->setFavourite("Les Zazous du Port - Je danse", true);
    memory->setFavourite("Célestine Aubry - Pour que la lune se lève", true);
    memory->setFavourite("Parti - Plus là", true);
    // Sung on the 3rd, the 8th and the 9th, so newest first the history reads Marin Lestrade,
    // Parti, ABCédaire.
    memory->recordSung("ABCédaire - La Valse des lettres", evening(3));
    memory->recordSung("Parti - Plus là", evening(8));
    memory->recordSung("Marin Lestrade - Alors on chante", evening(9));
    return memory;
}

// A "Go" here is 1073741824 bytes, shown with two decimals. The first row adds 1073741824 and
// 536870912 to 1610612736 bytes, which is 1.50; 1000 bytes round down to 0.00.
void TestSideBar::summary_data()
{
    QTest::addColumn<QStringList>("sizes");
    QTest::addColumn<QString>("text");
    QTest::newRow("one and a half") << QStringList{"1073741824", "536870912", "0"} << "3 musiques - 1.50 Go";
    QTest::newRow("tiny") << QStringList{"1000"} << "1 musiques - 0.00 Go";
    QTest::newRow("none") << QStringList{} << "0 musiques - 0.00 Go";
    // Twice 5368709120 is 10737418240 bytes, or 10.00. One of these sizes alone is already more
    // than 32 bits can hold, so the sum and its parts need a 64-bit type.
    QTest::newRow("beyond 32 bits") << QStringList{"5368709120", "5368709120"} << "2 musiques - 10.00 Go";
    // A size that is negative or not a number adds nothing to the sum, but its song is still
    // counted: three songs, and the 1.00 of the last one.
    QTest::newRow("vanished and odd sizes count 0") << QStringList{"-1", "abc", "1073741824"}
                                                    << "3 musiques - 1.00 Go";
}

void TestSideBar::summary()
{
    QFETCH(QStringList, sizes);
    QFETCH(QString, text);
    QStringList titles;
    // One made-up title for each size, because songsOf() counts songs by their titles. An empty
    // list of sizes thus gives an empty library.
    for (qsizetype i = 0; i < sizes.size(); ++i)
        titles << QStringLiteral("Song %1").arg(i);
    SideBarState state;
    state.setSongs(songsOf(titles, sizes));
    QCOMPARE(state.summaryText(), text);
    state.filterSongs("no such song"); // the summary counts the whole list
    QCOMPARE(state.summaryText(), text);
}

// A query is looked for anywhere in the title, artist included, whatever its case. Blanks count as
// typed and an accented letter differs from the plain one, so "celestine" finds nothing while
// "CÉLESTINE" finds its song.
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
    // The end of one title and the start of the next are not one title.
    QTest::newRow("across two titles") << "lèveabc" << QStringList{};
    // The fourth title ends in "e" and the fifth starts with two blanks and "abc". Run together
    // they would hold "e  abc", yet neither does alone. The fifth does hold the rest of the query,
    // so a search that passes over the first false match must not settle for it.
    QTest::newRow("across, then within a later title") << "e  abc" << QStringList{};
    QTest::newRow("last title's end") << "spaced" << QStringList{"  abc spaced"};
}

void TestSideBar::filter()
{
    QFETCH(QString, query);
    QFETCH(QStringList, titles);
    SideBarState state;
    state.setSongs(songsOf(kLibrary));
    // Watched from after setSongs(), so the reset that may come with filling the list is not
    // counted.
    QSignalSpy reset(state.filteredSongs(), &QAbstractItemModel::modelReset);
    state.filterSongs(query);
    QCOMPARE(listed(*state.filteredSongs()), titles);
    // A search that changes the rows resets the model once. The empty query leaves the whole
    // library as it was, and then no reset may come, as a view would lose its place for nothing.
    QCOMPARE(reset.count(), titles == kLibrary ? 0 : 1);
}

// A hyphen between blanks parts artist from song before a bare one does: "Jean-Pierre - Titre"
// gives "Jean-Pierre" and "Titre", not "Jean". With no hyphen the whole title serves as both, and
// of three parts the last is dropped.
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

// The highlight goes by the current title, not by a row number, so it must hold after a search has
// moved the rows.
void TestSideBar::highlightFollowsCurrentTitle()
{
    SideBarState state;
    state.setSongs(songsOf(kLibrary));
    SongListModel &model = *state.filteredSongs();
    QCOMPARE(highlighted(model), QStringList{});

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    state.setCurrentTitle("Les Zazous du Port - Je danse");
    QCOMPARE(highlighted(model), QStringList{"Les Zazous du Port - Je danse"});
    // No song was current before, so one row changes and one signal is enough. The count would
    // also show a model that announces its rows one by one without need.
    QCOMPARE(changed.count(), 1);

    // Both the song highlighted so far and the next one contain "a", so the two rows are listed
    // when the highlight passes from one to the other.
    state.filterSongs("a");
    state.setCurrentTitle("Marin Lestrade - Alors on chante");
    QCOMPARE(highlighted(model), QStringList{"Marin Lestrade - Alors on chante"});
    // The same title in small letters matches no row, and the former highlight must go as well:
    // nothing stays lit for a title that isn't listed.
    state.setCurrentTitle("les zazous du port - je danse"); // exact, case-sensitive
    QCOMPARE(highlighted(model), QStringList{});
}

void TestSideBar::chips_data()
{
    QTest::addColumn<int>("chip");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QList<bool>>("playableRows");
    QTest::addColumn<QString>("emptyText");
    const QString celestine = kLibrary[0], abc = kLibrary[1], zazous = kLibrary[2], marin = kLibrary[3];
    const QList<bool> allPlayable(kLibrary.size(), true);
    QTest::newRow("all songs") << int(SongListModel::AllSongs) << "" << kLibrary << allPlayable << "";
    QTest::newRow("no song matches") << int(SongListModel::AllSongs) << "introuvable" << QStringList{} << QList<bool>{}
                                     << "Aucune chanson ne correspond à la recherche.";
    // A star kept for a song gone from the library is not listed.
    QTest::newRow("favourites in library order")
        << int(SongListModel::Favourites) << "" << QStringList{celestine, zazous} << QList<bool>{true, true} << "";
    QTest::newRow("favourites searched") << int(SongListModel::Favourites) << "ZAZ" << QStringList{zazous}
                                         << QList<bool>{true} << "";
    QTest::newRow("no favourite matches") << int(SongListModel::Favourites) << "marin" << QStringList{}
                                          << QList<bool>{} << "Aucun favori ne correspond à la recherche.";
    // The history keeps a song gone from the library, not playable.
    QTest::newRow("recent, newest first") << int(SongListModel::Recent) << "" << QStringList{marin, "Parti - Plus là", abc}
                                          << QList<bool>{true, false, true} << "";
    QTest::newRow("recent searched") << int(SongListModel::Recent) << "PLUS" << QStringList{"Parti - Plus là"}
                                     << QList<bool>{false} << "";
    QTest::newRow("no recent song matches") << int(SongListModel::Recent) << "zazous" << QStringList{}
                                            << QList<bool>{} << "Aucune chanson récente ne correspond à la recherche.";
}

void TestSideBar::chips()
{
    QFETCH(int, chip);
    QFETCH(QString, query);
    QFETCH(QStringList, titles);
    QFETCH(QList<bool>, playableRows);
    QFETCH(QString, emptyText);
    auto memory = seededMemory();
    SideBarState state;
    state.setSongs(songsOf(kLibrary));
    state.setMemory(memory.get());
    // The memory reads its file in its own time. The lists depend on its stars and history, so the
    // test lets events run until it is available.
    QTRY_VERIFY(memory->available());
    state.filterSongs(query); // typed before the chip is chosen: it applies within it
    state.setChip(SongListModel::Chip(chip));
    SongListModel &model = *state.filteredSongs();
    QCOMPARE(listed(model), titles);
    QCOMPARE(playable(model), playableRows);
    QCOMPARE(state.emptyListText(), emptyText);
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString date = model.data(model.index(row), SongListModel::SungOnRole).toString();
        // A row carries the date it was sung under the recent chip alone; under the others the
        // role gives an empty text.
        QCOMPARE(date.isEmpty(), chip != SongListModel::Recent);
    }
    // The newest row is Marin Lestrade, sung on the 9th. A query could put another song first,
    // hence the check for an empty one.
    if (chip == SongListModel::Recent && query.isEmpty())
        QCOMPARE(model.data(model.index(0), SongListModel::SungOnRole).toString(), sungDateText(evening(9)));

    // The keys choose only what can be played.
    QStringList heard;
    connect(&state, &SideBarState::songChosen, [&](const QString &title) { heard << title; });
    // The choice starts on the first row, and each turn presses Return there and then goes one
    // down. For the recent songs that is heard, silent, heard: the middle one has left the
    // library, so Return on it asks for nothing.
    for (int row = 0; row < model.rowCount(); ++row) {
        state.listKey(Qt::Key_Return, Qt::NoModifier);
        state.listKey(Qt::Key_Down, Qt::NoModifier);
    }
    QStringList playableTitles;
    for (int row = 0; row < titles.size(); ++row) {
        if (playableRows[row])
            playableTitles << titles[row];
    }
    // Compares order as well as content: a song played twice, or one played from a greyed row,
    // makes the lists differ.
    QCOMPARE(heard, playableTitles);
}

// Key by key, with the letters taken back and the chips changed midway, the
// list is always what a search from scratch gives.
void TestSideBar::typingWithinChips()
{
    auto memory = seededMemory();
    SideBarState state;
    state.setSongs(songsOf(kLibrary));
    state.setMemory(memory.get());
    QTRY_VERIFY(memory->available());
    // Goes forward letter by letter, back again, through the empty query, and changes case on the
    // way. Each step starts from the result of the one before, so a search that narrows the former
    // list instead of starting over is caught if it keeps too little when letters are taken back.
    const QStringList typing{"l", "la", "la ", "la v", "la", "l", "", "e", "ES", "es z", "e", "a", "al", "alo", "a"};
    const QList<std::pair<SongListModel::Chip, QStringList>> chips{
        {SongListModel::AllSongs, kLibrary},
        {SongListModel::Favourites, {kLibrary[0], kLibrary[2]}},
        {SongListModel::Recent, {kLibrary[3], "Parti - Plus là", kLibrary[1]}}};
    // The last query, "a", is still in force when the next chip is chosen, so the change of chip
    // happens in the middle of a search too.
    for (const auto &[chip, source] : chips) {
        state.setChip(chip);
        for (const QString &query : typing) {
            state.filterSongs(query);
            QStringList naive;
            for (const QString &title : source) {
                // The plain rule the list is held to: both sides in small letters, then a simple
                // search in each title, keeping the order of the source. It shares no code with
                // the search under test.
                if (title.toLower().contains(query.toLower()))
                    naive << title;
            }
            QCOMPARE(listed(*state.filteredSongs()), naive);
        }
    }
}

// The star from a card or from Ctrl+D, kept in the memory; under "Favoris" a
// star taken off leaves its song listed until the next search.
void TestSideBar::starsFromTheList()
{
    auto memory = seededMemory();
    SideBarState state;
    state.setSongs(songsOf(kLibrary));
    state.setMemory(memory.get());
    QTRY_VERIFY(memory->available());
    SongListModel &model = *state.filteredSongs();
    auto starred = [&model](int row) { return model.data(model.index(row), SongListModel::FavouriteRole).toBool(); };

    QSignalSpy stored(memory.get(), &SongMemory::favouriteStored);
    QVERIFY(!starred(3));
    state.moveSelection(3);
    QVERIFY(state.searchKey(Qt::Key_D, Qt::ControlModifier));
    QVERIFY(starred(3));
    QVERIFY(memory->isFavourite(kLibrary[3]));
    QTRY_COMPARE(stored.count(), 1);
    // Held down: its repeats leave the star as the press put it, from the
    // list, from the search field's keys, and from the field itself.
    QVERIFY(state.listKey(Qt::Key_D, Qt::ControlModifier, true));
    QVERIFY(state.searchKey(Qt::Key_D, Qt::ControlModifier, true));
    QObject field;
    state.watchSearchField(&field);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier, QString(), true);
    QVERIFY(QCoreApplication::sendEvent(&field, &repeat));
    QVERIFY(starred(3));
    QVERIFY(memory->isFavourite(kLibrary[3]));

    state.setChip(SongListModel::Favourites);
    QCOMPARE(listed(model), (QStringList{kLibrary[0], kLibrary[2], kLibrary[3]}));
    state.toggleFavourite(kLibrary[2]);
    QVERIFY(!memory->isFavourite(kLibrary[2]));
    QCOMPARE(listed(model), (QStringList{kLibrary[0], kLibrary[2], kLibrary[3]}));
    QVERIFY(!starred(1));
    state.filterSongs("");
    state.filterSongs("a");
    QCOMPARE(listed(model), (QStringList{kLibrary[0], kLibrary[3]}));

    // A song sung shows at the top of "Récentes" at once.
    state.setChip(SongListModel::Recent);
    state.filterSongs("");
    memory->recordSung(kLibrary[2]);
    QCOMPARE(model.titleAt(0), kLibrary[2]);
}

// An update brings back a song that had left: its star and its history row
// come back to life; a song that leaves keeps its row, greyed.
void TestSideBar::libraryChangesUnderChips()
{
    auto memory = seededMemory();
    SideBarState state;
    state.setSongs(songsOf(kLibrary));
    state.setMemory(memory.get());
    QTRY_VERIFY(memory->available());
    SongListModel &model = *state.filteredSongs();
    state.setChip(SongListModel::Favourites);
    QCOMPARE(model.rowCount(), 2);

    // The first song, which has a star, leaves and "Parti - Plus là", whose star was kept, takes
    // its place. The count stays at two, so the titles are what tells the change.
    state.setSongs(songsOf(QStringList{"Parti - Plus là"} + kLibrary.mid(1)));
    QCOMPARE(listed(model), (QStringList{"Parti - Plus là", kLibrary[2]}));
    state.setChip(SongListModel::Recent);
    QCOMPARE(listed(model), (QStringList{kLibrary[3], "Parti - Plus là", kLibrary[1]}));
    QCOMPARE(playable(model), (QList<bool>{true, true, true}));
    // The library now begins at its third title. ABCédaire goes and Parti is gone again; the
    // history keeps its three rows in order and two of them are no longer playable.
    state.setSongs(songsOf(kLibrary.mid(2)));
    QCOMPARE(playable(model), (QList<bool>{true, false, false}));
}

// A song sung (after its 30 seconds) changes "Récentes" in place, so that a
// singer scrolling through it keeps his place: rows move, come and go, and
// the view rebuilt from those changes alone lists what the model lists.
// "Title@day" is a song sung on that evening; the list is newest first.
void TestSideBar::recentChangesInPlace_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("structural");
    const QString celestine = kLibrary[0], abc = kLibrary[1], zazous = kLibrary[2], marin = kLibrary[3];
    const QString gone = "Parti - Plus là";
    QTest::newRow("sung again, up to the top")
        << QStringList{marin + "@9", gone + "@8", abc + "@3"} << ""
        << QStringList{abc + "@10", marin + "@9", gone + "@8"} << 1;
    QTest::newRow("the newest sung again") << QStringList{marin + "@9", abc + "@3"} << ""
                                           << QStringList{marin + "@10", abc + "@3"} << 0;
    QTest::newRow("a first time") << QStringList{marin + "@9", abc + "@3"} << ""
                                  << QStringList{zazous + "@10", marin + "@9", abc + "@3"} << 1;
    QTest::newRow("read whole") << QStringList{} << "" << QStringList{marin + "@9", gone + "@8", abc + "@3"} << 1;
    QTest::newRow("emptied") << QStringList{marin + "@9", abc + "@3"} << "" << QStringList{} << 1;
    QTest::newRow("two at once")
        << QStringList{marin + "@9", gone + "@8", abc + "@3", celestine + "@2"} << ""
        << QStringList{celestine + "@11", zazous + "@10", marin + "@9", gone + "@8", abc + "@3"} << 2;
    QTest::newRow("within a search, one more found")
        << QStringList{marin + "@9", abc + "@3"} << "zazous" << QStringList{zazous + "@10", marin + "@9", abc + "@3"} << 1;
    QTest::newRow("within a search, one not listed moves")
        << QStringList{marin + "@9", gone + "@8", abc + "@3"} << "pl"
        << QStringList{abc + "@10", marin + "@9", gone + "@8"} << 0;
}

void TestSideBar::recentChangesInPlace()
{
    QFETCH(QStringList, before);
    QFETCH(QString, query);
    QFETCH(QStringList, after);
    QFETCH(int, structural);
    const auto history = [](const QStringList &sung) {
        QList<SungSong> songs;
        for (const QString &song : sung)
            songs.append({song.section('@', 0, 0), evening(song.section('@', 1).toInt())});
        return songs;
    };
    SideBarState state;
    state.setSongs(songsOf(kLibrary));
    state.setChip(SongListModel::Recent);
    state.filterSongs(query);
    SongListModel &model = *state.filteredSongs();
    model.setHistory(history(before));
    const bool wasEmpty = model.rowCount() == 0;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ViewReplay view(model);
    QSignalSpy emptyText(&state, &SideBarState::emptyListTextChanged);

    model.setHistory(history(after));
    // What the list says when empty comes and goes with its rows.
    QCOMPARE(state.emptyListText().isEmpty(), model.rowCount() > 0);
    if (wasEmpty != (model.rowCount() == 0))
        QVERIFY(emptyText.count() > 0);
    QCOMPARE(view.resets, 0);
    QCOMPARE(view.seen(), view.rows(0, model.rowCount() - 1));
    QCOMPARE(view.structural, structural);
    QStringList titles;
    for (const SungSong &song : history(after)) {
        if (song.title.toLower().contains(query))
            titles << song.title;
    }
    QCOMPARE(listed(model), titles);
}

// The side bar's width, from the file a run left, through drags and keys
// ("window:W" is the window's width, "drag:X" moves the edge, "keep" ends
// the drag, anything else a key on the edge), to what the next run shows in
// a window of 1280 px.
void TestSideBar::rememberedWidth_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("nextRun");
    const QVariant none;
    QTest::newRow("first run") << none << QStringList{"window:1280"} << 300 << 300;
    QTest::newRow("dragged and kept") << none << QStringList{"window:1280", "drag:420", "keep"} << 420 << 420;
    QTest::newRow("dragged, not let go") << none << QStringList{"window:1280", "drag:420"} << 420 << 300;
    QTest::newRow("too narrow") << none << QStringList{"window:1280", "drag:100", "keep"} << 260 << 260;
    QTest::newRow("too wide") << none << QStringList{"window:1600", "drag:900", "keep"} << 600 << 600;
    QTest::newRow("half the window") << none << QStringList{"window:1000", "drag:900", "keep"} << 500 << 500;
    QTest::newRow("the window narrowed, then widened")
        << QVariant(560) << QStringList{"window:1280", "window:800"} << 400 << 560;
    QTest::newRow("arrows") << none << QStringList{"window:1280", "Right", "Right", "Left", "Right"} << 340 << 340;
    QTest::newRow("ends") << QVariant(400) << QStringList{"window:1100", "End"} << 550 << 550;
    QTest::newRow("home") << QVariant(400) << QStringList{"window:1280", "Home"} << 260 << 260;
    QTest::newRow("modified arrow, not taken") << none << QStringList{"window:1280", "Ctrl+Right"} << 300 << 300;
    QTest::newRow("a file edited by hand: too wide") << QVariant(5000) << QStringList{"window:1280"} << 600 << 600;
    QTest::newRow("a file edited by hand: too narrow") << QVariant(10) << QStringList{"window:1280"} << 260 << 260;
    QTest::newRow("a file edited by hand: no number") << QVariant("large") << QStringList{"window:1280"} << 300 << 300;
}

void TestSideBar::rememberedWidth()
{
    QFETCH(QVariant, stored);
    QFETCH(QStringList, steps);
    QFETCH(int, shown);
    QFETCH(int, nextRun);
    clearTemporarySettings();
    if (stored.isValid()) {
        SettingsStore before;
        QVERIFY(loaded(before));
        before.setValue(SideBarWidth::kKey, stored);
        SettingsStore::flush();
    }
    {
        SettingsStore store;
        SideBarWidth width(&store);
        QVERIFY(loaded(store));
        for (const QString &step : steps) {
            if (step.startsWith("window:")) {
                width.setWindowWidth(step.mid(7).toInt());
            } else if (step.startsWith("drag:")) {
                width.dragTo(step.mid(5).toInt());
            } else if (step == "keep") {
                width.keep();
            } else {
                const QKeySequence key(step);
                const bool taken = width.key(key[0].key(), int(key[0].keyboardModifiers()));
                QCOMPARE(taken, key[0].keyboardModifiers() == Qt::NoModifier);
            }
        }
        QCOMPARE(width.value(), shown);
    }
    SettingsStore::flush();
    SettingsStore store;
    SideBarWidth width(&store);
    width.setWindowWidth(1280);
    QVERIFY(loaded(store));
    QCOMPARE(width.value(), nextRun);
}

// Steps in the search field: "q:TEXT" types a whole query, "songs:TITLE"
// puts a new song first in the library (as an update does), "rows:N" is how
// many rows the list shows, anything else is a key ("Ctrl+" before it for
// Control). Then the song the keys are on, and what was asked for.
void TestSideBar::keyboardChoice_data()
{
    // Each row is a script for keyboardChoice(), written as "play", "queue" or "leave" in the last
    // column when something is asked for. Moving the choice asks for nothing.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("asked");
    const QString celestine = kLibrary[0], abc = kLibrary[1], zazous = kLibrary[2];
    QTest::newRow("Enter after typing plays the first listed")
        << QStringList{"q:abc", "Return"} << abc << QStringList{"play " + abc};
    QTest::newRow("down twice") << QStringList{"Down", "Down", "Enter"} << zazous << QStringList{"play " + zazous};
    // Two Ups on the first row stay there, and six Downs pass the fifth and last row without going
    // round to the top.
    QTest::newRow("up and down stop at the ends")
        << QStringList{"Up", "Up", "Down", "Down", "Down", "Down", "Down", "Down"} << kLibrary[4] << QStringList{};
    QTest::newRow("Ctrl+Enter queues") << QStringList{"q:zaz", "Ctrl+Return"} << zazous
                                       << QStringList{"queue " + zazous};
    QTest::newRow("a new search starts from the first again")
        << QStringList{"Down", "Down", "Down", "q:a", "Return"} << celestine << QStringList{"play " + celestine};
    QTest::newRow("within a search") << QStringList{"q:abc", "Down", "Return"} << kLibrary[4]
                                     << QStringList{"play " + kLibrary[4]};
    QTest::newRow("nothing listed: nothing to play")
        << QStringList{"q:xyz", "Down", "Return", "Ctrl+Return"} << QString() << QStringList{};
    // With three rows to a page the choice goes from row 0 to 3, then stops at the last, 4, and
    // comes back three to row 1.
    QTest::newRow("page by page") << QStringList{"rows:3", "PageDown", "PageDown", "PageUp"} << abc
                                  << QStringList{};
    QTest::newRow("Escape leaves the field") << QStringList{"Down", "Escape"} << abc << QStringList{"leave"};
    // The chosen song is at row 2. The new first title moves it to row 3, and the choice goes with
    // the song, not with the number.
    QTest::newRow("the library grows: the same song stays chosen")
        << QStringList{"Down", "Down", "songs:Nouvelle - Chanson", "Return"} << zazous
        << QStringList{"play " + zazous};
}

void TestSideBar::keyboardChoice()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, selected);
    QFETCH(QStringList, asked);
    SideBarState state;
    state.setSongs(songsOf(kLibrary));
    QStringList heard;
    connect(&state, &SideBarState::songChosen, [&](const QString &title) { heard << "play " + title; });
    connect(&state, &SideBarState::songQueued, [&](const QString &title) { heard << "queue " + title; });
    connect(&state, &SideBarState::searchLeft, [&] { heard << "leave"; });
    const QHash<QString, int> keys{{"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},     {"Return", Qt::Key_Return},
                                   {"Enter", Qt::Key_Enter},   {"Escape", Qt::Key_Escape}, {"PageUp", Qt::Key_PageUp},
                                   {"PageDown", Qt::Key_PageDown}};
    for (const QString &step : steps) {
        if (step.startsWith("q:")) {
            state.filterSongs(step.mid(2));
        } else if (step.startsWith("songs:")) {
            state.setSongs(songsOf(QStringList{step.mid(6)} + kLibrary));
        } else if (step.startsWith("rows:")) {
            state.setPageRows(step.mid(5).toInt());
        } else {
            const bool ctrl = step.startsWith("Ctrl+");
            const QString name = ctrl ? step.mid(5) : step;
            // A misspelt step fails with its own text; without this check keys[name] would give 0
            // and the fault would seem to lie in the side bar.
            QVERIFY2(keys.contains(name), qPrintable(step));
            // All the keys of these scripts must be kept by the search field, even when the list
            // is empty and they change nothing.
            QVERIFY2(state.searchKey(keys[name], ctrl ? Qt::ControlModifier : Qt::NoModifier), qPrintable(step));
        }
    }
    QCOMPARE(state.selectedTitle(), selected);
    QCOMPARE(heard, asked);
    // The row and the title of the choice are asked for separately, so they are checked against
    // each other through the model.
    if (!selected.isEmpty())
        QCOMPARE(state.filteredSongs()->titleAt(state.selectedRow()), selected);
}

// What the search field keeps of the keys that reach it past its text: all
// but the ones that move the focus or the window. Home and End there belong
// to the text; in the list they go to the ends.
void TestSideBar::searchFieldKeepsTheKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("kept");
    QTest::newRow("Right at the end of the text") << int(Qt::Key_Right) << 0 << true;
    QTest::newRow("Left at its start") << int(Qt::Key_Left) << 0 << true;
    QTest::newRow("Ctrl+Up, the key of the song") << int(Qt::Key_Up) << int(Qt::ControlModifier) << true;
    QTest::newRow("Ctrl+R") << int(Qt::Key_R) << int(Qt::ControlModifier) << true;
    QTest::newRow("keypad Up") << int(Qt::Key_Up) << int(Qt::KeypadModifier) << true;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << 0 << false;
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << false;
    QTest::newRow("F11") << int(Qt::Key_F11) << 0 << false;
}

void TestSideBar::searchFieldKeepsTheKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, kept);
    SideBarState state;
    state.setSongs(songsOf(kLibrary));
    state.moveSelection(2);
    QCOMPARE(state.searchKey(key, modifiers), kept);
    // The choice starts on row 2, with rows on both sides to move to. A keypad Up counts as a
    // plain one and goes to row 1; Ctrl+Up is kept by the field but leaves the choice alone.
    const int expected = key == Qt::Key_Up && modifiers == Qt::KeypadModifier ? 1 : 2;
    QCOMPARE(state.selectedRow(), expected); // only a plain Up or Down moves the choice

    QCOMPARE(state.listKey(Qt::Key_End, 0), true);
    QCOMPARE(state.selectedRow(), kLibrary.size() - 1);
    QCOMPARE(state.listKey(Qt::Key_Home, 0), true);
    QCOMPARE(state.selectedRow(), 0);
    QCOMPARE(state.listKey(Qt::Key_Escape, 0), false); // the player's, from the list
}

// While "Soirée" hides the songs of "Récentes", the keys choose none of
// them: Enter plays nothing, Ctrl+D stars nothing. The choice is kept while
// another chip is chosen, where the keys work as ever.
void TestSideBar::keysUnderTheEvening()
{
    auto memory = seededMemory();
    SideBarState state;
    state.setSongs(songsOf(kLibrary));
    state.setMemory(memory.get());
    QTRY_VERIFY(memory->available());
    QStringList heard;
    connect(&state, &SideBarState::songChosen, [&](const QString &title) { heard << "play " + title; });
    connect(&state, &SideBarState::songQueued, [&](const QString &title) { heard << "queue " + title; });
    state.setChip(SongListModel::Recent);
    QVERIFY(state.filteredSongs()->rowCount() > 0);
    state.setEvening(true);
    QVERIFY(state.eveningShown());
    QVERIFY(state.searchKey(Qt::Key_Return, Qt::NoModifier)); // kept by the field, used for nothing
    QVERIFY(state.searchKey(Qt::Key_Return, Qt::ControlModifier));
    QVERIFY(!state.listKey(Qt::Key_D, Qt::ControlModifier));
    QCOMPARE(heard, QStringList{});
    QCOMPARE(memory->favourites().size(), 3);

    state.setChip(SongListModel::AllSongs);
    QVERIFY(state.evening());
    QVERIFY(!state.eveningShown());
    QVERIFY(state.searchKey(Qt::Key_Return, Qt::NoModifier));
    QCOMPARE(heard, QStringList{"play " + kLibrary[0]});
    state.setChip(SongListModel::Recent);
    QVERIFY(state.eveningShown());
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
    // The listening server needs no code to take the connection, as the system completes it for a
    // listening socket. In the "refused" case the port comes from closedLoopbackPort().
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
    // The check is under way and has no outcome yet when checkForUpdate() returns; the answer
    // comes through the event loop.
    QVERIFY(state.checking());
    // Waits for either dialog signal. Five seconds leave room for the silent case, which takes two
    // to give up.
    QTRY_COMPARE_WITH_TIMEOUT(update.count() + noConnection.count(), 1, 5000);
    QCOMPARE(update.count(), connected ? 1 : 0);
    QVERIFY(!state.checking());
    // Leaves time for a late second signal, such as a time limit running out after the answer has
    // come.
    QTest::qWait(100);
    QCOMPARE(update.count() + noConnection.count(), 1); // one outcome only
}

void TestSideBar::sideBarGoneDuringCheck()
{
    // The side bar goes while its check waits for the network. No dialog may
    // open: not from its destructor (the connections below see that), and not
    // later from a check that outlived it (no signal of a gone object reaches
    // anyone: the sanitizer build sees such a check touch the freed state).
    QTcpServer listening;
    QVERIFY(listening.listen(QHostAddress::LocalHost, 0));
    ConnectivityProbe probe(QHostAddress::LocalHost, listening.serverPort());
    bool opened = false;
    auto *gone = new SideBarState;
    gone->setProbe(&probe);
    connect(gone, &SideBarState::openUpdateDialog, this, [&] { opened = true; });
    connect(gone, &SideBarState::showNoConnectionDialog, this, [&] { opened = true; });
    gone->checkForUpdate(); // its probe's connection is on its way
    delete gone;

    // A side bar that stays asks the same server next: once it has its answer,
    // the answer to the gone one's probe, sent first, has been delivered too.
    SideBarState staying;
    staying.setProbe(&probe);
    QSignalSpy answered(&staying, &SideBarState::openUpdateDialog);
    staying.checkForUpdate();
    QTRY_COMPARE(answered.count(), 1);
    QCoreApplication::processEvents();
    QVERIFY(!opened);
}

// No window is made, so a QCoreApplication is enough; it still gives the sockets, timers and QTRY
// waits their event loop.
QTEST_GUILESS_MAIN(TestSideBar)
#include "tst_side_bar.moc"
