#pragma once

#include "widgets/side_bar_width.h"
#include "widgets/song_list_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

class ConnectivityProbe;
class SongMemory;

// State of the song side bar: the summary of the library, the search and the
// list it lets through, the highlight, the song the keys act on, and the
// update button's check.
//
// The keys: while the search field has the focus it keeps every key but Tab
// and F11. Letters type; Up and Down move through the songs listed (the
// first one is chosen after each search), Enter plays the chosen song,
// Ctrl+Enter queues it, Ctrl+D stars it or takes its star off, Escape gives
// the keys back to the player.
//
// The chips choose what the list holds (all songs, the favourites, the
// songs sung lately), and the search applies within the chip. Stars and
// history come from the song memory the view gives; without one the two
// other chips list nothing. Under "Récentes" the view may show the evening
// instead (EveningState): then the keys choose no song.
class SideBarState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("favourites/song_memory.h")
    Q_PROPERTY(vexalo::SongList songs READ songs WRITE setSongs NOTIFY songsChanged)
    Q_PROPERTY(QString currentTitle READ currentTitle WRITE setCurrentTitle NOTIFY currentTitleChanged)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY songsChanged)
    Q_PROPERTY(vexalo::SongListModel *filteredSongs READ filteredSongs CONSTANT)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    // The row of filteredSongs that Enter acts on; -1 when nothing is listed.
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)
    // How far Page Up and Page Down move: the rows the list shows at once.
    Q_PROPERTY(int pageRows READ pageRows WRITE setPageRows NOTIFY pageRowsChanged)
    Q_PROPERTY(vexalo::SongListModel::Chip chip READ chip WRITE setChip NOTIFY chipChanged)
    // "Soirée" rather than the songs under "Récentes"; kept while another chip is chosen.
    Q_PROPERTY(bool evening READ evening WRITE setEvening NOTIFY eveningChanged)
    // The evening is what shows: "Récentes" is chosen, with "Soirée".
    Q_PROPERTY(bool eveningShown READ eveningShown NOTIFY eveningChanged)
    Q_PROPERTY(vexalo::SongMemory *memory READ memory WRITE setMemory NOTIFY memoryChanged)
    // How wide the side bar is drawn, and its edge's drag.
    Q_PROPERTY(vexalo::SideBarWidth *width READ width CONSTANT)
    // What the list says when it holds nothing under a chip; empty for "all songs".
    Q_PROPERTY(QString emptyListText READ emptyListText NOTIFY emptyListTextChanged)

public:
    explicit SideBarState(QObject *parent = nullptr);

    SongList songs() const { return m_songs; }
    void setSongs(const SongList &songs);
    QString currentTitle() const { return m_currentTitle; }
    void setCurrentTitle(const QString &title);
    SongListModel *filteredSongs() { return &m_model; }
    SideBarWidth *width() { return &m_width; }
    bool checking() const { return m_checks > 0; }
    int selectedRow() const { return m_selectedRow; }
    int pageRows() const { return m_pageRows; }
    void setPageRows(int rows);
    SongListModel::Chip chip() const { return m_model.chip(); }
    void setChip(SongListModel::Chip chip);
    bool evening() const { return m_evening; }
    void setEvening(bool on);
    bool eveningShown() const { return m_evening && chip() == SongListModel::Recent; }
    SongMemory *memory() const { return m_memory; }
    void setMemory(SongMemory *memory);
    QString emptyListText() const;

    // The star of a song: on or off, kept in the song memory.
    Q_INVOKABLE void toggleFavourite(const QString &title);

    // "{count} musiques - {size} Go" over the whole list.
    QString summaryText() const;
    static QString summaryFor(const SongList &songs);

    // Called with the whole search text on every change.
    Q_INVOKABLE void filterSongs(const QString &query);
    // The update button: checks the connection (2 s at most), then asks for
    // the update dialog or for the no-connection dialog.
    Q_INVOKABLE void checkForUpdate();

    // Moves the chosen row, held within the list.
    Q_INVOKABLE void moveSelection(int rows);
    // The chosen song's title; empty when nothing is listed.
    Q_INVOKABLE QString selectedTitle() const;
    // A key in the song list: Up, Down, Page Up, Page Down, Home, End move
    // the chosen row; Enter plays it, Ctrl+Enter queues it, Ctrl+D stars it
    // (not again for a held key's repeats). True when used.
    Q_INVOKABLE bool listKey(int key, int modifiers, bool autoRepeat = false);
    // A key that the search field did not take for its text: the list's
    // keys, Escape, and every other key but Tab and F11, kept from the player.
    Q_INVOKABLE bool searchKey(int key, int modifiers, bool autoRepeat = false);
    // Ctrl+D is also a text field's own key on X11 (delete the next
    // character), which it takes before searchKey hears it: the field's key
    // presses are watched from here, and Ctrl+D stars the song instead.
    Q_INVOKABLE void watchSearchField(QObject *field);

    // Tests put a probe of their own here; the side bar does not own it.
    void setProbe(ConnectivityProbe *probe) { m_probe = probe; }

signals:
    void songsChanged();
    void currentTitleChanged();
    void checkingChanged();
    void openUpdateDialog();
    void showNoConnectionDialog();
    void selectedRowChanged();
    // Another song is chosen (the keys, a new search): the list shows it.
    void selectionMoved();
    void pageRowsChanged();
    void chipChanged();
    void eveningChanged();
    void memoryChanged();
    void emptyListTextChanged();
    // Chosen from the keyboard: play the song now, or add it to the queue.
    void songChosen(const QString &title);
    void songQueued(const QString &title);
    // Escape in the search field.
    void searchLeft();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // shown: the list is to show the row (a move of the keys, a new search).
    void setSelectedRow(int row, bool shown = true);
    // After the list changed: the same song if still listed, else the first;
    // shown: the list is to show it where it now is.
    void reselect(const QString &title, bool shown = true);

    SongList m_songs;
    QString m_currentTitle;
    SongListModel m_model;
    SideBarWidth m_width;
    SongMemory *m_memory = nullptr;
    QString m_query;
    ConnectivityProbe *m_probe = nullptr;
    int m_checks = 0;
    int m_selectedRow = -1;
    int m_pageRows = 5;
    bool m_evening = false;
};

} // namespace vexalo
