#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace vexalo {

// What the player remembers across runs (key and tempo per song, the vocal
// guide, the queue), in the user's settings file: an INI file named after
// the application's organisation and name, in the user's settings folder.
//
// The file is only touched on a worker thread: it is read once when the
// store is made, and each change is written there in order. The interface
// thread reads and changes a copy in memory.
//
// A write that fails (a full disk, a file that cannot be replaced) is said:
// SettingsWrites shows its French line, and the change is kept to be
// written again with the next one, which catches up with everything not
// written yet.
class SettingsStore : public QObject
{
    Q_OBJECT

public:
    explicit SettingsStore(QObject *parent = nullptr);

    // Whether the file has been read; until then values are the fallbacks.
    bool isLoaded() const { return m_loaded; }

    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    void setValue(const QString &key, const QVariant &value);
    // The same, and once the file holds the change, or failed to take it,
    // whenWritten is called on this store's thread (unless the store is gone
    // by then): with an empty text when the file holds it, with the failure's
    // French line otherwise.
    using Written = std::function<void(const QString &failure)>;
    void setValue(const QString &key, const QVariant &value, Written whenWritten);
    void remove(const QString &key);

    // Waits until every change made so far has reached the file (at exit and in tests).
    static void flush();

signals:
    void loaded();

private:
    void write(const QString &key, const QVariant &value, Written whenWritten);

    QVariantMap m_values;
    QSet<QString> m_changedBeforeLoad;
    bool m_loaded = false;
};

} // namespace vexalo
