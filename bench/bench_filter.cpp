// Filters a library of 10,000 titles, as the side bar does on every key; then
// a library of 100,000 with 10,000 favourites and 5,000 songs sung, key by
// key within each chip, and the switches from chip to chip; then the side bar
// itself drawn, offscreen, key by key over 10,000 titles, a third of them
// long enough to take two lines on their cards, against drawing it again
// unchanged.
#include "bench_util.h"
#include "widgets/side_bar_state.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(VexaloPlugin)

namespace {

const QStringList kArtists{"Célestine Aubry", "Jean-Baptiste Morel", "Élodie Faure", "Marin Lestrade",
                           "Les Zazous du Port", "Traditionnel", "Octave Ménard", "Angélique Roux",
                           "Clément Daubigny", "Louise Vernet"};

QString titleOf(int i)
{
    return QStringLiteral("%1 - Chanson numéro %2").arg(kArtists[i % kArtists.size()]).arg(i);
}

vexalo::SongList library(int count)
{
    QList<vexalo::SongEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i)
        entries.append({titleOf(i), QString::number(50'000'000 + i)});
    return vexalo::SongList(entries);
}

// Titles as a catalogue has them: one in three with a long song name.
vexalo::SongList longerLibrary(int count)
{
    QList<vexalo::SongEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString name = i % 3 == 0 ? QStringLiteral("Chanson numéro %1 quand le soleil se couche sur la Garonne")
                                        : QStringLiteral("Chanson numéro %1");
        entries.append({kArtists[i % kArtists.size()] + QStringLiteral(" - ") + name.arg(i), QString::number(50'000'000 + i)});
    }
    return vexalo::SongList(entries);
}

// What a user types, key by key, then clears.
QStringList typing()
{
    QStringList queries;
    for (const QString &word : {QStringLiteral("célestine"), QStringLiteral("morel"), QStringLiteral("numéro 99"),
                                QStringLiteral("xyz")}) {
        for (qsizetype length = 1; length <= word.size(); ++length)
            queries << word.left(length);
        queries << QString();
    }
    return queries;
}

// Times each call of step: the mean and the slowest, in microseconds, as the
// medians over the runs.
struct Timing
{
    double meanUs = 0;
    double worstUs = 0;
};

Timing timeSteps(int runs, int steps, const std::function<void(int)> &step)
{
    std::vector<double> means, worsts;
    for (int run = 0; run < runs; ++run) {
        double total = 0, worst = 0;
        for (int i = 0; i < steps; ++i) {
            QElapsedTimer timer;
            timer.start();
            step(i);
            const double us = double(timer.nsecsElapsed()) / 1e3;
            total += us;
            worst = std::max(worst, us);
        }
        means.push_back(total / steps);
        worsts.push_back(worst);
    }
    std::sort(means.begin(), means.end());
    std::sort(worsts.begin(), worsts.end());
    return {means[means.size() / 2], worsts[worsts.size() / 2]};
}

// What the filter must list for a query: the titles that hold it, case
// aside, in the order given (the library's, or the history's).
QStringList holding(const QStringList &titles, const QString &query)
{
    QStringList found;
    for (const QString &title : titles) {
        if (title.contains(query, Qt::CaseInsensitive))
            found << title;
    }
    return found;
}

QStringList listed(vexalo::SideBarState &state)
{
    const vexalo::SongListModel *model = state.filteredSongs();
    QStringList titles;
    for (int row = 0; row < model->rowCount(); ++row)
        titles << model->titleAt(row);
    return titles;
}

// The timings count only when the filter lists the right songs: after each
// query, what it lists is compared with a plain search of every title. A
// wrong list says which and fails the benchmark.
int wrongListings = 0;
int listingsChecked = 0;

void checkListing(vexalo::SideBarState &state, const QString &query, const QStringList &expected, const char *where)
{
    state.filterSongs(query);
    const QStringList found = listed(state);
    ++listingsChecked;
    if (found == expected)
        return;
    ++wrongListings;
    std::printf("WRONG LISTING %s, query \"%s\": %lld rows listed, %lld expected\n", where, qUtf8Printable(query),
                qlonglong(found.size()), qlonglong(expected.size()));
}

} // namespace

// The side bar in a window of its own, drawn offscreen.
struct DrawnSideBar
{
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    QObject *search = nullptr;

    bool open(const vexalo::SongList &songs)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Vexalo
            ApplicationWindow {
                width: 300
                height: 760
                visible: true
                property alias bar: bar
                SideBar { id: bar; anchors.fill: parent }
            }
        )");
        if (engine.rootObjects().isEmpty())
            return false;
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QObject *bar = window->property("bar").value<QObject *>();
        bar->setProperty("songs", QVariant::fromValue(songs));
        search = bar->findChild<QObject *>(QStringLiteral("search"));
        return search != nullptr;
    }
    // The frame the user sees: laid out, synchronised and drawn.
    void draw() { window->grabWindow(); }
};

int main(int argc, char *argv[])
{
    // The side bar is drawn without a display, and keeps its settings and
    // song memory away from the user's.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    QGuiApplication app(argc, argv);
    const QStringList queries = typing();

    vexalo::SideBarState state;
    state.setSongs(library(10000));
    const int rounds = 20;
    int listedRows = 0;
    const double seconds = bench::medianSeconds(5, [&] {
        for (int round = 0; round < rounds; ++round) {
            for (const QString &query : queries) {
                state.filterSongs(query);
                listedRows += state.filteredSongs()->rowCount();
            }
        }
    });
    const double perQuery = seconds / double(rounds * queries.size()) * 1e6;
    const double frame = 1e6 / 60.0;
    std::printf("%lld queries over 10000 titles (median of 5 runs), %d rows listed\n",
                qlonglong(rounds * queries.size()), listedRows);
    QStringList smallTitles;
    for (int i = 0; i < 10000; ++i)
        smallTitles << titleOf(i);
    for (const QString &query : queries)
        checkListing(state, query, holding(smallTitles, query), "over 10000 titles");

    // 100,000 songs; one in ten starred; 5,000 sung, 500 of them since gone.
    vexalo::SideBarState big;
    big.setSongs(library(100000));
    QSet<QString> favourites;
    for (int i = 0; i < 100000; i += 10)
        favourites.insert(titleOf(i));
    QList<vexalo::SungSong> history;
    for (int i = 0; i < 5000; ++i)
        history.append({i % 10 == 9 ? QStringLiteral("Parti %1 - Chanson disparue").arg(i) : titleOf(i * 17 + 3),
                        1'800'000'000'000 - qint64(i) * 60'000});
    big.filteredSongs()->setFavourites(favourites);
    big.filteredSongs()->setHistory(history);

    using Chip = vexalo::SongListModel::Chip;
    const Chip chips[] = {Chip::AllSongs, Chip::Favourites, Chip::Recent};
    Timing keys[3];
    for (int c = 0; c < 3; ++c) {
        big.setChip(chips[c]);
        keys[c] = timeSteps(5, int(queries.size()), [&](int i) { big.filterSongs(queries[i]); });
    }
    // From chip to chip, without a search and with one.
    big.filterSongs(QString());
    big.setChip(Chip::AllSongs);
    const Timing switches = timeSteps(5, 30, [&](int i) { big.setChip(chips[(i + 1) % 3]); });
    big.filterSongs(QStringLiteral("morel"));
    big.setChip(Chip::AllSongs);
    const Timing searchedSwitches = timeSteps(5, 30, [&](int i) { big.setChip(chips[(i + 1) % 3]); });

    // What each chip lists for each query: the library in its order, the
    // starred songs among it, the songs sung newest first.
    QStringList allTitles, starredTitles, sungTitles;
    for (int i = 0; i < 100000; ++i) {
        allTitles << titleOf(i);
        if (favourites.contains(titleOf(i)))
            starredTitles << titleOf(i);
    }
    for (const vexalo::SungSong &sung : std::as_const(history))
        sungTitles << sung.title;
    const std::pair<const char *, const QStringList *> chipTitles[] = {
        {"in the chip Toutes", &allTitles}, {"in the chip Favoris", &starredTitles}, {"in the chip Récentes", &sungTitles}};
    for (int c = 0; c < 3; ++c) {
        big.setChip(chips[c]);
        for (const QString &query : queries)
            checkListing(big, query, holding(*chipTitles[c].second, query), chipTitles[c].first);
    }
    std::printf("%d listings checked against a plain search, %d wrong\n", listingsChecked, wrongListings);
    std::printf("100000 titles, 10000 favourites, 5000 sung: per key (mean/worst us) all %.0f/%.0f, "
                "favourites %.0f/%.0f, recent %.0f/%.0f; chip switch %.0f/%.0f, with a search %.0f/%.0f; "
                "budget 2000 us\n",
                keys[0].meanUs, keys[0].worstUs, keys[1].meanUs, keys[1].worstUs, keys[2].meanUs, keys[2].worstUs,
                switches.meanUs, switches.worstUs, searchedSwitches.meanUs, searchedSwitches.worstUs);
    double worst = std::max({switches.worstUs, searchedSwitches.worstUs});
    for (const Timing &key : keys)
        worst = std::max(worst, key.worstUs);

    // Key by key in the search field, each followed by the frame it gives;
    // against the same frame drawn again with nothing changed.
    DrawnSideBar drawn;
    if (!drawn.open(longerLibrary(10000))) {
        std::fprintf(stderr, "the side bar could not be made\n");
        return 1;
    }
    drawn.draw();
    const Timing redraw = timeSteps(5, int(queries.size()), [&](int) { drawn.draw(); });
    const Timing drawnKeys = timeSteps(5, int(queries.size()), [&](int i) {
        drawn.search->setProperty("text", queries[i]);
        drawn.draw();
    });
    std::printf("side bar drawn offscreen, 10000 titles: per key with its frame (mean/worst us) %.0f/%.0f, "
                "the frame alone %.0f/%.0f\n",
                drawnKeys.meanUs, drawnKeys.worstUs, redraw.meanUs, redraw.worstUs);

    std::printf("filter us_per_query=%.1f ratio_vs_frame=%.4f us_per_key_100k_all=%.1f us_per_key_100k_favourites=%.1f "
                "us_per_key_100k_recent=%.1f us_per_chip_switch_100k=%.1f worst_us_100k=%.0f within_2ms=%s "
                "drawn_us_per_key=%.0f drawn_ratio_vs_redraw=%.2f drawn_ratio_vs_frame=%.3f listings_wrong=%d\n",
                perQuery, perQuery / frame, keys[0].meanUs, keys[1].meanUs, keys[2].meanUs,
                (switches.meanUs + searchedSwitches.meanUs) / 2, worst, worst <= 2000 ? "yes" : "no",
                drawnKeys.meanUs, drawnKeys.meanUs / redraw.meanUs, drawnKeys.meanUs / frame, wrongListings);
    return wrongListings == 0 ? 0 : 1;
}
