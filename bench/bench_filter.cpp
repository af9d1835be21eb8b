// Filters a library of 10,000 titles, as the side bar does on every key.
#include "bench_util.h"
#include "widgets/side_bar_state.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList artists{"Célestine Aubry", "Jean-Baptiste Morel", "Élodie Faure", "Marin Lestrade",
                              "Les Zazous du Port", "Traditionnel", "Octave Ménard", "Angélique Roux",
                              "Clément Daubigny", "Louise Vernet"};
    QList<vexalo::SongEntry> entries;
    for (int i = 0; i < 10000; ++i)
        entries.append({QStringLiteral("%1 - Chanson numéro %2").arg(artists[i % artists.size()]).arg(i),
                        QString::number(50'000'000 + i)});
    vexalo::SideBarState state;
    state.setSongs(vexalo::SongList(entries));

    // What a user types, key by key, then clears.
    QStringList queries;
    for (const QString &word : {QStringLiteral("célestine"), QStringLiteral("morel"), QStringLiteral("numéro 99"),
                                QStringLiteral("xyz")}) {
        for (qsizetype length = 1; length <= word.size(); ++length)
            queries << word.left(length);
        queries << QString();
    }
    const int rounds = 20;
    int listed = 0;
    const double seconds = bench::medianSeconds(5, [&] {
        for (int round = 0; round < rounds; ++round) {
            for (const QString &query : queries) {
                state.filterSongs(query);
                listed += state.filteredSongs()->rowCount();
            }
        }
    });
    const double perQuery = seconds / double(rounds * queries.size()) * 1e6;
    const double frame = 1e6 / 60.0;
    std::printf("%lld queries over 10000 titles (median of 5 runs), %d rows listed\n",
                qlonglong(rounds * queries.size()), listed);
    std::printf("filter us_per_query=%.1f ratio_vs_frame=%.4f\n", perQuery, perQuery / frame);
    return 0;
}
