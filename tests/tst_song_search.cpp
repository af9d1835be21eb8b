// The pieces under the side bar's search: the title search, which reads eight
// characters at a time and past the end of each title, and the bit sets that
// hold what a search lets through. Both are checked against plain code on
// many random cases, so that lane and word boundaries are crossed every way.
#include "widgets/row_set.h"
#include "widgets/text_search.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <string>
#include <vector>

using namespace vexalo;

namespace {

// A few characters, so that partial matches are everywhere; é is outside
// Latin-1's lower half and ' ' is what a title is made of.
constexpr char16_t kAlphabet[] = {u'a', u'b', u'é', u' '};

std::u16string randomText(QRandomGenerator &random, int maxLength)
{
    std::u16string text(size_t(random.bounded(maxLength + 1)), u'a');
    for (char16_t &c : text)
        c = kAlphabet[random.bounded(int(std::size(kAlphabet)))];
    return text;
}

} // namespace

class TestSongSearch : public QObject
{
    Q_OBJECT

private slots:
    void textSearchFindsWhatPlainFindFinds();
    void rowSetListsLikeASortedList_data();
    void rowSetListsLikeASortedList();
};

// Texts end to end, as the titles are kept, followed by the overread filled
// with characters that would complete a match: a search must neither miss a
// match near a text's end nor take one that runs into the next text.
void TestSongSearch::textSearchFindsWhatPlainFindFinds()
{
    QRandomGenerator random(20261216);
    std::u16string block;
    std::vector<std::ptrdiff_t> starts;
    for (int i = 0; i < 300; ++i) {
        starts.push_back(std::ptrdiff_t(block.size()));
        block += randomText(random, 40);
    }
    starts.push_back(std::ptrdiff_t(block.size()));
    block += std::u16string(size_t(TextSearch::kOverread), u'a');

    int found = 0;
    for (int n = 0; n < 600; ++n) {
        std::u16string needle = randomText(random, 12);
        if (needle.empty())
            needle = u"a";
        const TextSearch search(needle);
        for (size_t t = 0; t + 1 < starts.size(); ++t) {
            const std::u16string_view text(block.data() + starts[t], size_t(starts[t + 1] - starts[t]));
            const size_t plain = text.find(needle);
            const std::ptrdiff_t expected = plain == std::u16string_view::npos ? -1 : starts[t] + std::ptrdiff_t(plain);
            const std::ptrdiff_t actual = search.find(block.data(), starts[t], starts[t + 1]);
            if (actual != expected) {
                QFAIL(qPrintable(QStringLiteral("needle \"%1\" in \"%2\": %3, expected %4")
                                     .arg(QString::fromStdU16String(needle), QString::fromStdU16String(std::u16string(text)))
                                     .arg(actual)
                                     .arg(expected)));
            }
            found += actual >= 0;
        }
    }
    QVERIFY2(found > 10000, "the random cases hold too few matches to mean much");
}

void TestSongSearch::rowSetListsLikeASortedList_data()
{
    QTest::addColumn<int>("bound");
    QTest::addColumn<int>("percentIn");
    for (const int bound : {0, 1, 63, 64, 65, 130, 1000}) {
        for (const int percent : {0, 3, 50, 100})
            QTest::addRow("%d indexes, %d%% in", bound, percent) << bound << percent;
    }
}

void TestSongSearch::rowSetListsLikeASortedList()
{
    QFETCH(int, bound);
    QFETCH(int, percentIn);
    QRandomGenerator random(quint32(bound * 101 + percentIn));
    RowSet set(bound), other(bound);
    std::vector<int> members, both;
    for (int index = 0; index < bound; ++index) {
        const bool in = int(random.bounded(100)) < percentIn;
        const bool inOther = random.bounded(2) == 1;
        if (in) {
            set.add(index);
            members.push_back(index);
        }
        if (inOther)
            other.add(index);
        if (in && inOther)
            both.push_back(index);
    }
    set.recount();
    other.recount();

    const auto check = [bound](const RowSet &rows, const std::vector<int> &expected) {
        QCOMPARE(rows.count(), int(expected.size()));
        QCOMPARE(rows.isEmpty(), expected.empty());
        for (int row = 0; row < int(expected.size()); ++row)
            QCOMPARE(rows.at(row), expected[size_t(row)]);
        for (int index = -1; index <= bound; ++index) {
            const auto at = std::lower_bound(expected.begin(), expected.end(), index);
            const int row = at != expected.end() && *at == index ? int(at - expected.begin()) : -1;
            QCOMPARE(rows.rowOf(index), row);
            QCOMPARE(rows.contains(index), row >= 0);
        }
        std::vector<int> visited;
        rows.forEach([&](int index) { visited.push_back(index); });
        QCOMPARE(visited, expected);
    };
    check(set, members);
    check(set.intersected(other), both);
    if (percentIn == 100)
        QVERIFY(set == RowSet::all(bound));

    // A member taken out, as a star is.
    if (!members.empty()) {
        const int gone = members[members.size() / 2];
        set.remove(gone);
        set.recount();
        members.erase(std::find(members.begin(), members.end(), gone));
        check(set, members);
    }
}

QTEST_GUILESS_MAIN(TestSongSearch)
#include "tst_song_search.moc"
