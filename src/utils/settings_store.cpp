#include "utils/settings_store.h"

#include "platform/file_system.h"
#include "utils/settings_writes.h"
#include "utils/system_error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <optional>

namespace vexalo {

namespace {

// One thread, so that reads and writes reach the file in the order they were made.
QThreadPool *fileThread()
{
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool(QCoreApplication::instance());
        threads->setMaxThreadCount(1);
        threads->setExpiryTimeout(-1);
        // Changes still on their way when the application goes are written:
        // as it quits (on Windows, a session that ends lets the program go
        // right after that), and when its object goes.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, threads,
                         &SettingsStore::flush);
        qAddPostRoutine(&SettingsStore::flush);
        // Made here, on the interface thread, where it lives.
        SettingsWrites::instance();
        return threads;
    }();
    return pool;
}

struct Location
{
    QString organisation;
    QString application;
};

Location currentLocation()
{
    return {QCoreApplication::organizationName(), QCoreApplication::applicationName()};
}

std::unique_ptr<QSettings> open(const Location &location)
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, location.organisation,
                                       location.application);
}

// Changes that did not reach a file, by the file's location, to go with the
// next write there. Only the file thread touches them.
struct Unwritten
{
    QVariantMap values;
    QSet<QString> removed;
};

QHash<QString, Unwritten> &unwritten()
{
    static QHash<QString, Unwritten> changes;
    return changes;
}

QString keyOf(const Location &location)
{
    return location.organisation + u'/' + location.application;
}

// What keeps a file from being written in folder: making one of that size
// there, with the system's own calls, which tell the cause that QSettings
// does not (a full disk, a file size limit, a refusal).
QString whyNotWritten(const QString &path, qint64 size)
{
    const QFileInfo file(path);
    int code = 0;
    const platform::Folder folder = platform::Folder::open(file.absolutePath().toStdString(), &code);
    if (!folder.valid())
        return errorText(SystemError::system(code));
    const std::string probe = (file.fileName() + QStringLiteral(".probe")).toStdString();
    platform::File written = folder.createFile(probe, &code);
    if (!written.valid())
        return errorText(SystemError::system(code));
    const std::string bytes(std::size_t(std::max<qint64>(size, 4096)), '\n');
    const bool wrote = written.write(bytes.data(), bytes.size(), &code) && written.flushData(&code)
                       && written.close(&code);
    written = platform::File();
    int ignored = 0;
    folder.remove(probe, &ignored);
    if (!wrote)
        return errorText(SystemError::system(code));
    return QStringLiteral("le fichier %1 n'a pas pu être écrit en entier").arg(path);
}

QVariantMap valuesOf(const QSettings &settings)
{
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

// What an INI file holds on disk, read from a copy of it: QSettings answers
// for a file it has just written from what it holds in memory. Nothing when
// it cannot be read back.
std::optional<QVariantMap> readBack(const QString &path)
{
    QTemporaryDir copies;
    const QString copy = copies.filePath(QStringLiteral("settings.ini"));
    if (!copies.isValid() || !QFile::copy(path, copy))
        return std::nullopt;
    const QSettings settings(copy, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    return valuesOf(settings);
}

bool sameValues(const QVariantMap &written, const QVariantMap &read)
{
    if (written.size() != read.size())
        return false;
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        const auto found = read.constFind(it.key());
        // The INI file gives numbers and booleans back as text, which
        // QVariant finds equal to them.
        if (found == read.cend() || it.value() != *found)
            return false;
    }
    return true;
}

// Writes the change, and those an earlier write could not, to the file of
// location, as the library's files are written: the whole file under
// another name, read back, then renamed over the old one. (QSettings alone
// would replace the file with what a short write left of it, a disk that
// fills up meanwhile cutting it, and say nothing.) Empty, or the failure's
// French line.
QString writeChange(const Location &location, const QString &key, const QVariant &value)
{
    Unwritten &pending = unwritten()[keyOf(location)];
    if (value.isValid()) {
        pending.values.insert(key, value);
        pending.removed.remove(key);
    } else {
        pending.values.remove(key);
        pending.removed.insert(key);
    }
    const std::unique_ptr<QSettings> current = open(location);
    const QString path = current->fileName();
    if (current->status() == QSettings::FormatError) {
        // Left as it is: what it holds may still be read by hand.
        return QStringLiteral("Les réglages n'ont pas pu être enregistrés : le fichier %1 est illisible.").arg(path);
    }
    QVariantMap values = valuesOf(*current);
    for (auto it = pending.values.cbegin(); it != pending.values.cend(); ++it)
        values.insert(it.key(), it.value());
    for (const QString &gone : std::as_const(pending.removed))
        values.remove(gone);

    const QString next = path + QStringLiteral(".new");
    bool written = false;
    {
        QSettings file(next, QSettings::IniFormat);
        file.clear();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            file.setValue(it.key(), it.value());
        file.sync();
        written = file.status() == QSettings::NoError;
    }
    const std::optional<QVariantMap> onDisk = written ? readBack(next) : std::nullopt;
    int code = 0;
    if (onDisk && sameValues(values, *onDisk) && platform::replaceFile(next.toStdString(), path.toStdString(), &code)) {
        pending = Unwritten();
        return {};
    }
    const qint64 size = QFileInfo(next).size();
    platform::removeFile(next.toStdString(), &code);
    // The whole file: about what it held, and the changes.
    qint64 wanted = std::max(size, QFileInfo(path).size());
    for (auto it = pending.values.cbegin(); it != pending.values.cend(); ++it)
        wanted += it.key().size() + it.value().toString().toUtf8().size() + 8;
    return QStringLiteral("Les réglages n'ont pas pu être enregistrés : %1.").arg(whyNotWritten(path, wanted));
}

} // namespace

SettingsStore::SettingsStore(QObject *parent) : QObject(parent)
{
    auto *watcher = new QFutureWatcher<QVariantMap>(this);
    connect(watcher, &QFutureWatcher<QVariantMap>::finished, this, [this, watcher] {
        watcher->deleteLater();
        QVariantMap stored = watcher->result();
        // What was changed meanwhile is newer than what the file held.
        for (const QString &key : std::as_const(m_changedBeforeLoad)) {
            if (m_values.contains(key))
                stored.insert(key, m_values.value(key));
            else
                stored.remove(key);
        }
        m_values = std::move(stored);
        m_changedBeforeLoad.clear();
        m_loaded = true;
        emit loaded();
    });
    watcher->setFuture(QtConcurrent::run(fileThread(), [location = currentLocation()] {
        const std::unique_ptr<QSettings> settings = open(location);
        QVariantMap values = valuesOf(*settings);
        // What this process could not write yet is newer than the file.
        const Unwritten &pending = unwritten().value(keyOf(location));
        for (auto it = pending.values.cbegin(); it != pending.values.cend(); ++it)
            values.insert(it.key(), it.value());
        for (const QString &gone : pending.removed)
            values.remove(gone);
        return values;
    }));
}

QVariant SettingsStore::value(const QString &key, const QVariant &fallback) const
{
    return m_values.value(key, fallback);
}

void SettingsStore::setValue(const QString &key, const QVariant &value)
{
    setValue(key, value, {});
}

void SettingsStore::setValue(const QString &key, const QVariant &value, Written whenWritten)
{
    m_values.insert(key, value);
    write(key, value, std::move(whenWritten));
}

void SettingsStore::remove(const QString &key)
{
    m_values.remove(key);
    write(key, QVariant(), {});
}

void SettingsStore::write(const QString &key, const QVariant &value, Written whenWritten)
{
    if (!m_loaded)
        m_changedBeforeLoad.insert(key);
    QThreadPool *threads = fileThread();
    // It outlives the thread's work: flush() waits for that before the
    // application object's children go.
    SettingsWrites *report = SettingsWrites::instance();
    threads->start([location = currentLocation(), key, value, report, store = QPointer<SettingsStore>(this),
                    whenWritten = std::move(whenWritten)] {
        const QString failure = writeChange(location, key, value);
        QMetaObject::invokeMethod(
            report,
            [failure, report, store, whenWritten] {
                report->noteWrite(failure);
                if (store && whenWritten)
                    whenWritten(failure);
            },
            Qt::QueuedConnection);
    });
}

void SettingsStore::flush()
{
    fileThread()->waitForDone();
}

} // namespace vexalo
