#pragma once

#include "party/fair_rotation.h"
#include "party/queue_entry.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vexalo {

class SettingsStore;
class VideoDurations;

// The songs waiting their turn ("À suivre"), in the order they will be
// sung, each with who sings it. A title may wait more than once.
//
// The order is the fair rotation's (party/fair_rotation.h), worked out
// again at every change: by singer, round-robin, whoever has waited longest
// since they last sang first. A song the host moves by hand keeps the place
// given, and the rotation fills the others around it.
//
// Songs queued on the laptop belong to hostName(). Remembered across runs
// when given a store: the entries with their ids and singers, and when each
// singer last sang; a queue of titles kept by an earlier version comes back
// as the host's songs.
//
// Each entry's wait is the time left in the song playing plus the lengths of
// the videos before it, read in the background, each at the tempo it will
// play at: a song at 75 % lasts a third longer.
class SongQueueModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the player screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Whom the songs queued on the laptop belong to: the name the host
    // typed, or "Hôte" while it is empty. Remembered.
    Q_PROPERTY(QString hostName READ hostName WRITE setHostName NOTIFY hostNameChanged)
    // What the host typed, as typed (the field's text).
    Q_PROPERTY(QString hostNameTyped READ hostNameTyped NOTIFY hostNameChanged)
    // Who sings the song heard now; empty while none is. The player screen tells it.
    Q_PROPERTY(QString nowSinging READ nowSinging NOTIFY nowSingingChanged)

public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        SongNameRole,
        ArtistRole,
        SingerRole,
        EntryIdRole,
        PinnedRole,
        // "dans 12 min"; empty while the lengths before it are read.
        WaitTextRole,
    };

    // A song added, or why not (French, for the one who asked).
    struct Added
    {
        quint64 id = 0;
        QString error;
    };

    // A singer's turn as markSung() counted it, so that it can be given back.
    struct Turn
    {
        QString key; // singerKey(); empty: no turn
        quint64 tick = 0; // 0: counted before the remembered queue was read
        std::optional<quint64> before; // when they last sang before it, if they had
    };

    explicit SongQueueModel(SettingsStore *store = nullptr, QObject *parent = nullptr);

    int count() const { return int(m_entries.size()); }
    // In play order.
    const QList<QueueEntry> &entries() const { return m_entries; }
    QStringList titles() const;
    // The row of an entry, or -1.
    int rowOf(quint64 id) const;
    // The remembered queue has been read (or there is no store), and the
    // file has answered for the ids to come: ids are final, and none is
    // handed out that a later run could give again.
    bool ready() const;

    QString hostName() const;
    QString hostNameTyped() const { return m_hostName; }
    void setHostName(const QString &name);

    // A song of the laptop's, sung by hostName().
    Q_INVOKABLE void add(const QString &title);
    // A song sung by singer, added by the phone ownerKey (empty: the laptop).
    // Refused: no singer, a name or key too long, the queue or the phone's
    // share of it full.
    Added add(const QString &title, const QString &singer, const QString &ownerKey);
    // Rows and ids that are not there are ignored.
    Q_INVOKABLE void remove(int row);
    bool removeEntry(quint64 id);
    // By the host's hand: the song takes that place and keeps it. A place
    // past the end is the last one.
    Q_INVOKABLE void move(int from, int to);
    bool moveEntry(quint64 id, int to);
    // The first song, taken out of the queue to be sung now: its singer
    // counts as singing from this moment, in the same change (and turn, if
    // given, is that turn). An entry with id 0 when the queue is empty.
    QueueEntry takeFirst(Turn *turn = nullptr);
    // Drops every song whose title is not among these; returns the titles
    // dropped, in order.
    QStringList keepOnly(const QSet<QString> &titles);

    QString nowSinging() const { return m_nowSinging; }
    void setNowSinging(const QString &singer);
    // "Passer ce chanteur" for the one singing now: asked of the player screen.
    Q_INVOKABLE void skipNowSinging();

    // The singer is singing now, or counts as having just sung: the others
    // come first.
    Turn markSung(const QString &singer);
    // The turn did not happen after all (the song could not be opened): the
    // singer stands where they stood before it, unless they have sung
    // since. A turn counted before the remembered queue was read stays.
    void giveTurnBack(const Turn &turn);
    const SungTicks &lastSang() const { return m_lastSang; }

    // The lengths of the queued videos, read from here on.
    void setDurations(VideoDurations *durations);
    // The tempo each queued song will play at, by title, as a speed factor
    // (1: as recorded); every song at 1 until given.
    void setTempos(std::function<double(const QString &title)> tempoOf);
    // A tempo that setTempos() gives has changed: the waits are worked out
    // again for the view. Not a change(): the phones learn it from the song.
    void temposChanged();
    // Time left in the song playing, in seconds at the tempo it plays at (0
    // when none plays).
    void setTimeLeftInSong(double seconds);
    // Seconds until the song at a row starts: the time left in the song
    // playing and the lengths of the videos before it, each at its tempo.
    // -1 while one of those lengths is still being read.
    double waitSeconds(int row) const;
    // waitSeconds() of every row, in one pass.
    QList<double> waits() const;
    // How a wait reads, short for the panel: "dans 12 min", "dans un
    // instant" within a minute; empty for an unknown one.
    static QString waitText(double seconds);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    void hostNameChanged();
    void nowSingingChanged();
    void skipSingerRequested(const QString &singer);
    // Once for each change of the entries, their order or their waits' figures
    // (a video's length read); not as the song playing goes on.
    void changed();

private:
    void restore();
    void save();
    // Settles a change: the rotation's order, the waits, the file, the signals.
    void settle(bool countMoved);
    void applyOrder(const QList<QueueEntry> &order);
    void noteNewRows();
    void refreshWaits();
    // A wait, once the video of title has played at its tempo; -1 when
    // either is not known.
    double afterIt(double wait, const QString &title) const;
    void requestDurations();
    // The singer counts as singing now; returns that turn. The file and the
    // order are the caller's.
    Turn countTurn(const QString &singer);
    // The rotation's order again after a turn: a change only if it moved.
    void reorderAfterTurn();
    void forgetOldSingers();
    // Ids are counted in the settings ahead of those given, a block at a
    // time: each block is in the file before one of its ids is handed out,
    // so that a run that cannot write any more never gives an id that the
    // next run gives again. False, with the reason in m_idsFailure, when no
    // id is stored for the next song.
    bool idAvailable();
    void askForIds();
    quint64 nextId();

    QPointer<SettingsStore> m_store;
    QPointer<VideoDurations> m_durations;
    std::function<double(const QString &)> m_tempoOf;
    QList<QueueEntry> m_entries;
    SungTicks m_lastSang;
    quint64 m_tick = 0;
    quint64 m_lastId = 0;
    quint64 m_idsStored = 0; // every id up to this one is counted in the file
    quint64 m_idsAsked = 0;  // what the last write counted
    bool m_idsAnswered = false;
    QString m_idsFailure;    // why the last count could not be written
    QString m_hostName;
    QString m_nowSinging;
    double m_timeLeft = 0;
    // What each entry's wait reads, as last told to the view, by id.
    QHash<quint64, QString> m_waitTexts;
};

} // namespace vexalo
