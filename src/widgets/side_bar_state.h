#pragma once

#include "widgets/song_list_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

class ConnectivityProbe;

// State of the song side bar: the summary of the library, the search and the
// list it lets through, the highlight, and the update button's check.
class SideBarState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vexalo::SongList songs READ songs WRITE setSongs NOTIFY songsChanged)
    Q_PROPERTY(QString currentTitle READ currentTitle WRITE setCurrentTitle NOTIFY currentTitleChanged)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY songsChanged)
    Q_PROPERTY(vexalo::SongListModel *filteredSongs READ filteredSongs CONSTANT)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)

public:
    explicit SideBarState(QObject *parent = nullptr);

    SongList songs() const { return m_songs; }
    void setSongs(const SongList &songs);
    QString currentTitle() const { return m_currentTitle; }
    void setCurrentTitle(const QString &title);
    SongListModel *filteredSongs() { return &m_model; }
    bool checking() const { return m_checks > 0; }

    // "{count} musiques - {size} Go" over the whole list.
    QString summaryText() const;
    static QString summaryFor(const SongList &songs);

    // Called with the whole search text on every change.
    Q_INVOKABLE void filterSongs(const QString &query);
    // The update button: checks the connection (2 s at most), then asks for
    // the update dialog or for the no-connection dialog.
    Q_INVOKABLE void checkForUpdate();

    // Tests put a probe of their own here; the side bar does not own it.
    void setProbe(ConnectivityProbe *probe) { m_probe = probe; }

signals:
    void songsChanged();
    void currentTitleChanged();
    void checkingChanged();
    void openUpdateDialog();
    void showNoConnectionDialog();

private:
    SongList m_songs;
    QString m_currentTitle;
    SongListModel m_model;
    ConnectivityProbe *m_probe = nullptr;
    int m_checks = 0;
};

} // namespace vexalo
