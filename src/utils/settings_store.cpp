#include "utils/settings_store.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QSettings>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace vexalo {

namespace {

// One thread, so that reads and writes reach the file in the order they were made.
QThreadPool *fileThread()
{
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool(QCoreApplication::instance());
        threads->setMaxThreadCount(1);
        threads->setExpiryTimeout(-1);
        // Changes still on their way when the application goes are written.
        qAddPostRoutine(&SettingsStore::flush);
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
        QVariantMap values;
        for (const QString &key : settings->allKeys())
            values.insert(key, settings->value(key));
        return values;
    }));
}

QVariant SettingsStore::value(const QString &key, const QVariant &fallback) const
{
    return m_values.value(key, fallback);
}

void SettingsStore::setValue(const QString &key, const QVariant &value)
{
    m_values.insert(key, value);
    write(key, value);
}

void SettingsStore::remove(const QString &key)
{
    m_values.remove(key);
    write(key, QVariant());
}

void SettingsStore::write(const QString &key, const QVariant &value)
{
    if (!m_loaded)
        m_changedBeforeLoad.insert(key);
    QThreadPool *threads = fileThread();
    threads->start([location = currentLocation(), key, value] {
        const std::unique_ptr<QSettings> settings = open(location);
        if (value.isValid())
            settings->setValue(key, value);
        else
            settings->remove(key);
    });
}

void SettingsStore::flush()
{
    fileThread()->waitForDone();
}

} // namespace vexalo
