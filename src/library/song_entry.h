#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

// One video of the library: its title (file name without ".mp4") and its
// size in bytes as decimal text ("-1" when the file was gone at stat time).
struct SongEntry
{
    Q_GADGET
    QML_VALUE_TYPE(songEntry)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString size MEMBER size)
public:
    QString title;
    QString size;

    friend bool operator==(const SongEntry &, const SongEntry &) = default;
};

// The ordered song list handed from screen to screen, as one value.
// Copies share their data until one of them changes.
class SongList
{
    Q_GADGET
    QML_VALUE_TYPE(songList)
    Q_PROPERTY(int count READ count)
public:
    SongList() = default;
    explicit SongList(QList<SongEntry> entries) : m_entries(std::move(entries)) {}

    int count() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<SongEntry> &entries() const { return m_entries; }

    Q_INVOKABLE vexalo::SongEntry at(int index) const { return m_entries.value(index); }

    friend bool operator==(const SongList &, const SongList &) = default;

private:
    QList<SongEntry> m_entries;
};

} // namespace vexalo

Q_DECLARE_METATYPE(vexalo::SongEntry)
Q_DECLARE_METATYPE(vexalo::SongList)
