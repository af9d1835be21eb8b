#pragma once

#include "utils/song_entry.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

// State of the player screen. Holds the song list it was opened with.
class KaraokeScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vexalo::SongList songs READ songs WRITE setSongs NOTIFY songsChanged)

public:
    explicit KaraokeScreenState(QObject *parent = nullptr);

    SongList songs() const { return m_songs; }
    void setSongs(const SongList &songs);

signals:
    void songsChanged();

private:
    SongList m_songs;
};

} // namespace vexalo
