#include "favourites/song_memory.h"

#include "favourites/song_memory_database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJSEngine>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>

namespace vexalo {

namespace {

QString nextConnectionName()
{
    static std::atomic_int count{0};
    return QStringLiteral("song-memory-%1").arg(++count);
}

} // namespace

SongMemory::SongMemory(const QString &folder, QObject *parent)
    : QObject(parent), m_worker(new QObject), m_database(new SongMemoryDatabase(nextConnectionName()))
{
    m_thread.setObjectName(QStringLiteral("song memory"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    QMetaObject::invokeMethod(m_worker, [this, database = m_database, folder] {
        SongMemoryContents contents;
        const QString failure = database->open(folder, &contents);
        QMetaObject::invokeMethod(this, [this, contents = std::move(contents), failure]() mutable {
            opened(std::move(contents), failure);
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

SongMemory::~SongMemory()
{
    // Every change sent so far is written before the connection closes.
    QMetaObject::invokeMethod(m_worker, [database = m_database] {
        delete database;
        QThread::currentThread()->quit();
    }, Qt::QueuedConnection);
    m_thread.wait();
}

SongMemory *SongMemory::instance()
{
    static SongMemory *memory = nullptr;
    if (!memory) {
        Q_ASSERT(QCoreApplication::instance());
        memory = new SongMemory(defaultFolder());
        // Written and closed first thing when the application object goes,
        // while its worker can still be reached.
        qAddPostRoutine([] { delete std::exchange(memory, nullptr); });
    }
    return memory;
}

SongMemory *SongMemory::create(QQmlEngine *, QJSEngine *)
{
    SongMemory *shared = instance();
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    return shared;
}

QString SongMemory::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void SongMemory::opened(SongMemoryContents contents, const QString &failure)
{
    m_loaded = true;
    if (!failure.isEmpty()) {
        // The run goes on without them; what was starred meanwhile is let go.
        m_contents = {};
        m_changesBeforeLoad.clear();
        setProblem(QStringLiteral("Favoris et historique indisponibles : %1.").arg(failure));
        emit availabilityChanged();
        emit historyChanged();
        emit eveningChanged();
        return;
    }
    for (const Change &change : std::as_const(m_changesBeforeLoad))
        apply(contents, change);
    m_changesBeforeLoad.clear();
    m_contents = std::move(contents);
    m_available = true;
    emit availabilityChanged();
    emit historyChanged();
    emit eveningChanged();
}

void SongMemory::apply(SongMemoryContents &contents, const Change &change)
{
    switch (change.kind) {
    case Change::Favourite:
        if (change.on)
            contents.favourites.insert(change.title);
        else
            contents.favourites.remove(change.title);
        return;
    case Change::EveningCleared:
        contents.evening.clear();
        return;
    case Change::Sung:
        break;
    }
    // The evening keeps every song, in the order of their times.
    QList<EveningSong> &evening = contents.evening;
    const auto after = std::upper_bound(evening.cbegin(), evening.cend(), change.whenMs,
                                        [](qint64 when, const EveningSong &song) { return when < song.sungMs; });
    evening.insert(after - evening.cbegin(), {change.whenMs, change.singer, change.title});

    QList<SungSong> &history = contents.history;
    for (qsizetype i = 0; i < history.size(); ++i) {
        if (history[i].title == change.title) {
            if (history[i].lastSungMs >= change.whenMs)
                return;
            history.removeAt(i);
            break;
        }
    }
    qsizetype at = 0;
    while (at < history.size() && history[at].lastSungMs > change.whenMs)
        ++at;
    history.insert(at, {change.title, change.whenMs, change.singer});
}

void SongMemory::setFavourite(const QString &title, bool on)
{
    if (title.isEmpty() || (m_loaded && !m_available))
        return;
    // Before the file is read the copy does not know the star yet: the
    // change is kept all the same.
    const bool changes = isFavourite(title) != on;
    if (m_loaded && !changes)
        return;
    const Change change{Change::Favourite, title, on, QDateTime::currentMSecsSinceEpoch()};
    apply(m_contents, change);
    if (changes)
        emit favouriteChanged(title, on);
    send(change);
}

void SongMemory::recordSungBy(const QString &title, const QString &singer, qint64 whenMs)
{
    if (title.isEmpty() || (m_loaded && !m_available))
        return;
    const Change change{Change::Sung, title, false, whenMs >= 0 ? whenMs : QDateTime::currentMSecsSinceEpoch(),
                        singer};
    apply(m_contents, change);
    emit historyChanged();
    emit eveningChanged();
    send(change);
}

void SongMemory::clearEvening()
{
    if (m_loaded && !m_available)
        return;
    // Before the file is read, the copy does not know the evening yet: the
    // change is kept all the same, and clears what the file holds.
    if (m_loaded && m_contents.evening.isEmpty())
        return;
    const Change change{Change::EveningCleared};
    apply(m_contents, change);
    emit eveningChanged();
    send(change);
}

void SongMemory::send(const Change &change)
{
    if (!m_loaded)
        m_changesBeforeLoad.append(change);
    QMetaObject::invokeMethod(m_worker, [this, database = m_database, change] {
        if (!database->isOpen())
            return; // said when the opening failed
        QString failure;
        switch (change.kind) {
        case Change::Favourite: failure = database->setFavourite(change.title, change.on, change.whenMs); break;
        case Change::Sung: failure = database->recordSung(change.title, change.singer, change.whenMs); break;
        case Change::EveningCleared: failure = database->clearEvening(); break;
        }
        QMetaObject::invokeMethod(this, [this, change, failure] {
            if (!failure.isEmpty()) {
                switch (change.kind) {
                case Change::Favourite:
                    setProblem(QStringLiteral("Le favori « %1 » n'a pas pu être enregistré : %2.")
                                   .arg(change.title, failure));
                    break;
                case Change::Sung:
                    setProblem(QStringLiteral("L'historique n'a pas pu être enregistré : %1.").arg(failure));
                    break;
                case Change::EveningCleared:
                    setProblem(QStringLiteral("La soirée n'a pas pu être effacée : %1.").arg(failure));
                    break;
                }
                return;
            }
            switch (change.kind) {
            case Change::Favourite: emit favouriteStored(change.title, change.on); break;
            case Change::Sung: emit sungStored(change.title); break;
            case Change::EveningCleared: emit eveningClearedStored(); break;
            }
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

void SongMemory::setProblem(const QString &text)
{
    if (text == m_problemText)
        return;
    m_problemText = text;
    emit problemTextChanged();
}

} // namespace vexalo
