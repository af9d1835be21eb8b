#include "favourites/song_memory_database.h"

#include "favourites/database_failure_text.h"
#include "platform/file_system.h"
#include "utils/system_error.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <string>

namespace vexalo {

namespace {

// 1: the stars and the songs sung. 2: who sang each song last. 3: the
// evening, every song sung with its singer until the host clears it.
constexpr int kSchemaVersion = 3;

struct Step
{
    int toVersion;
    const char *statement;
};

// From an empty file, or the version a file is at, every statement of the
// versions after it, in order; all in one transaction.
const Step kSchema[] = {
    {1, "CREATE TABLE IF NOT EXISTS favourites (title TEXT PRIMARY KEY, starred_at INTEGER NOT NULL) WITHOUT ROWID"},
    {1, "CREATE TABLE IF NOT EXISTS sung (title TEXT PRIMARY KEY, last_sung INTEGER NOT NULL) WITHOUT ROWID"},
    {1, "CREATE INDEX IF NOT EXISTS sung_by_date ON sung (last_sung)"},
    // Songs sung before keep an unknown singer.
    {2, "ALTER TABLE sung ADD COLUMN singer TEXT NOT NULL DEFAULT ''"},
    // The evening starts empty: the songs sung before were kept once each.
    {3, "CREATE TABLE IF NOT EXISTS evening (sung_at INTEGER NOT NULL, singer TEXT NOT NULL, title TEXT NOT NULL)"},
};

// The schema version an SQLite file says it has, read from its header
// without opening it as a database (which may write, even to read: a
// journal, the WAL's shared memory). Nothing for a file that is empty, not
// there, or not an SQLite file: the opening says what is wrong with it.
std::optional<int> versionInHeader(const QString &path)
{
    std::string bytes;
    int error = 0;
    if (!platform::readFile(path.toStdString(), 100, bytes, &error) || bytes.size() < 100)
        return std::nullopt;
    if (bytes.compare(0, 16, std::string("SQLite format 3\0", 16)) != 0)
        return std::nullopt;
    // The user version: 4 bytes, big-endian, at offset 60.
    const auto byte = [&](int at) { return std::uint32_t(std::uint8_t(bytes[std::size_t(at)])); };
    return int(byte(60) << 24 | byte(61) << 16 | byte(62) << 8 | byte(63));
}

QString newerVersionText(const QString &path)
{
    return QStringLiteral("le fichier « %1 » vient d'une version plus récente du logiciel ; il est laissé tel quel")
        .arg(path);
}

} // namespace

SongMemoryDatabase::SongMemoryDatabase(QString connectionName) : m_connection(std::move(connectionName)) {}

SongMemoryDatabase::~SongMemoryDatabase()
{
    close();
}

void SongMemoryDatabase::close()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_open = false;
}

QString SongMemoryDatabase::open(const QString &folder, SongMemoryContents *contents)
{
    close();
    m_path = folder + u'/' + fileName();
    int error = 0;
    if (!platform::createFolders(folder.toStdString(), &error))
        return QStringLiteral("le dossier « %1 » ne peut pas être créé : %2").arg(folder, systemErrorText(error));
    // A later version's file is left as it is: not even its journal mode changes.
    if (const std::optional<int> version = versionInHeader(m_path); version && *version > kSchemaVersion)
        return newerVersionText(m_path);
    // SQLite opens a file it may not write read-only, and says so only at
    // the first change: the system says why first.
    {
        platform::File probe = platform::File::openForWriting(m_path.toStdString(), false, &error);
        if (!probe.valid())
            return QStringLiteral("« %1 » : %2").arg(m_path, systemErrorText(error));
        probe.close(&error);
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid())
        return QStringLiteral("le pilote SQLite de Qt est absent");
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open())
        return databaseFailureText(db.lastError(), m_path);

    QSqlQuery query(db);
    // Each change is whole on disk once committed, even if the program or
    // the machine stops right after.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next())
        return databaseFailureText(query.lastError(), m_path);
    if (query.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("le fichier « %1 » ne peut pas passer en journal WAL").arg(m_path);
    if (!query.exec(QStringLiteral("PRAGMA synchronous=FULL")))
        return databaseFailureText(query.lastError(), m_path);

    if (const QString failure = prepareSchema(); !failure.isEmpty())
        return failure;
    if (const QString failure = read(contents); !failure.isEmpty())
        return failure;
    m_open = true;
    return {};
}

QString SongMemoryDatabase::prepareSchema()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return databaseFailureText(query.lastError(), m_path);
    const int version = query.value(0).toInt();
    if (version > kSchemaVersion)
        return newerVersionText(m_path); // its latest change still in its WAL
    if (version == kSchemaVersion)
        return {};
    // What the file holds is kept: a step that fails leaves it at its version.
    if (!db.transaction())
        return databaseFailureText(db.lastError(), m_path);
    for (const Step &step : kSchema) {
        if (step.toVersion <= version)
            continue;
        if (!query.exec(QString::fromLatin1(step.statement))) {
            const QString failure = databaseFailureText(query.lastError(), m_path);
            db.rollback();
            return failure;
        }
    }
    if (!query.exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion)) || !db.commit()) {
        const QString failure = databaseFailureText(query.lastError().isValid() ? query.lastError() : db.lastError(),
                                                    m_path);
        db.rollback();
        return failure;
    }
    return {};
}

QString SongMemoryDatabase::read(SongMemoryContents *contents)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT title FROM favourites")))
        return databaseFailureText(query.lastError(), m_path);
    while (query.next())
        contents->favourites.insert(query.value(0).toString());
    if (query.lastError().isValid())
        return databaseFailureText(query.lastError(), m_path);
    if (!query.exec(QStringLiteral("SELECT title, last_sung, singer FROM sung ORDER BY last_sung DESC, title")))
        return databaseFailureText(query.lastError(), m_path);
    while (query.next())
        contents->history.append({query.value(0).toString(), query.value(1).toLongLong(), query.value(2).toString()});
    if (query.lastError().isValid())
        return databaseFailureText(query.lastError(), m_path);
    // Two songs of the same millisecond in the order they were written.
    if (!query.exec(QStringLiteral("SELECT sung_at, singer, title FROM evening ORDER BY sung_at, rowid")))
        return databaseFailureText(query.lastError(), m_path);
    while (query.next())
        contents->evening.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString()});
    if (query.lastError().isValid())
        return databaseFailureText(query.lastError(), m_path);
    return {};
}

QString SongMemoryDatabase::setFavourite(const QString &title, bool on, qint64 whenMs)
{
    if (!m_open)
        return QStringLiteral("le fichier des favoris n'est pas ouvert");
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (on) {
        query.prepare(QStringLiteral("INSERT INTO favourites (title, starred_at) VALUES (?, ?) "
                                     "ON CONFLICT (title) DO NOTHING"));
        query.addBindValue(title);
        query.addBindValue(whenMs);
    } else {
        query.prepare(QStringLiteral("DELETE FROM favourites WHERE title = ?"));
        query.addBindValue(title);
    }
    return query.exec() ? QString() : databaseFailureText(query.lastError(), m_path);
}

QString SongMemoryDatabase::recordSung(const QString &title, const QString &singer, qint64 whenMs)
{
    if (!m_open)
        return QStringLiteral("le fichier des favoris n'est pas ouvert");
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const QString singerText = singer.isNull() ? QStringLiteral("") : singer; // a null text would be NULL
    // The song's line in the history and its line in the evening, together or not at all.
    if (!db.transaction())
        return databaseFailureText(db.lastError(), m_path);
    QSqlQuery query(db);
    // The singer goes with the latest time (the old values on the right).
    query.prepare(QStringLiteral("INSERT INTO sung (title, last_sung, singer) VALUES (?, ?, ?) "
                                 "ON CONFLICT (title) DO UPDATE SET last_sung = max(last_sung, excluded.last_sung), "
                                 "singer = CASE WHEN excluded.last_sung > last_sung THEN excluded.singer "
                                 "ELSE singer END"));
    query.addBindValue(title);
    query.addBindValue(whenMs);
    query.addBindValue(singerText);
    bool done = query.exec();
    if (done) {
        query.prepare(QStringLiteral("INSERT INTO evening (sung_at, singer, title) VALUES (?, ?, ?)"));
        query.addBindValue(whenMs);
        query.addBindValue(singerText);
        query.addBindValue(title);
        done = query.exec();
    }
    return finish(db, query, done);
}

QString SongMemoryDatabase::clearEvening()
{
    if (!m_open)
        return QStringLiteral("le fichier des favoris n'est pas ouvert");
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    return query.exec(QStringLiteral("DELETE FROM evening")) ? QString()
                                                              : databaseFailureText(query.lastError(), m_path);
}

QString SongMemoryDatabase::finish(QSqlDatabase &db, const QSqlQuery &query, bool done)
{
    if (done && db.commit())
        return {};
    const QString failure = databaseFailureText(query.lastError().isValid() ? query.lastError() : db.lastError(),
                                                m_path);
    db.rollback();
    return failure;
}

} // namespace vexalo
