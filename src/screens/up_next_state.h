#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

class KaraokeScreenState;
class RemoteState;

// What the room sees of who comes next, in the video area (on the TV in TV
// mode):
// - between songs, the board: "À suivre" with the next five songs of the
//   queue, each with its singer and when it should start, and, while the
//   phones' remote listens, its QR code with "Scannez pour choisir vos
//   chansons";
// - in the last 20 seconds of a song, when a song waits, the band at the
//   top of the picture: "Prochain : <prénom> — <titre>".
//
// Between songs means that no song is being opened and none is heard, or the
// one heard has come to its end (its last picture stays). Titles and names
// are given as they were typed: the view shows them as text.
class UpNextState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("screens/karaoke_screen_state.h")
    Q_MOC_INCLUDE("remote/remote_state.h")
    Q_PROPERTY(vexalo::KaraokeScreenState *karaoke READ karaoke WRITE setKaraoke NOTIFY karaokeChanged)
    // The phones' remote; none: the board never shows a code.
    Q_PROPERTY(vexalo::RemoteState *remote READ remote WRITE setRemote NOTIFY remoteChanged)
    // The board shows: between songs, with a song waiting or the code to show.
    Q_PROPERTY(bool boardShown READ boardShown NOTIFY boardChanged)
    // The board's songs, at most five, in the order they will be sung, each
    // {"singer", "songName", "artist", "when"}.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY boardChanged)
    // "et 3 autres chansons" below the five; empty when none is left out.
    Q_PROPERTY(QString moreText READ moreText NOTIFY boardChanged)
    // The remote listens: the guests' link shows as a QR code.
    Q_PROPERTY(bool inviteShown READ inviteShown NOTIFY boardChanged)
    Q_PROPERTY(QString link READ link NOTIFY boardChanged)
    Q_PROPERTY(bool bandShown READ bandShown NOTIFY bandChanged)
    Q_PROPERTY(QString bandText READ bandText NOTIFY bandChanged)

public:
    // Songs the board lists.
    static constexpr int kBoardEntries = 5;
    // The band shows over the song's last seconds, as heard (at its tempo).
    static constexpr double kBandSeconds = 20;

    explicit UpNextState(QObject *parent = nullptr);

    KaraokeScreenState *karaoke() const { return m_karaoke; }
    void setKaraoke(KaraokeScreenState *karaoke);
    RemoteState *remote() const { return m_remote; }
    void setRemote(RemoteState *remote);

    bool boardShown() const { return m_board.shown; }
    QVariantList entries() const { return m_board.entries; }
    QString moreText() const { return m_board.more; }
    bool inviteShown() const { return m_board.invite; }
    QString link() const { return m_board.link; }
    bool bandShown() const { return !m_band.isEmpty(); }
    QString bandText() const { return m_band; }

    // When a song of the board should start, seconds from now: "maintenant"
    // for the first one while no song plays, "dans moins d'une minute",
    // "dans environ 6 min", "dans environ 1 h 05"; empty while not known
    // (a negative wait: a video's length still being read).
    static QString whenText(double seconds, bool firstBetweenSongs);
    // "et 1 autre chanson", "et 4 autres chansons"; empty for none.
    static QString moreSongsText(int more);

signals:
    void karaokeChanged();
    void remoteChanged();
    void boardChanged();
    void bandChanged();

private:
    struct Board
    {
        bool shown = false;
        QVariantList entries;
        QString more;
        bool invite = false;
        QString link;

        friend bool operator==(const Board &, const Board &) = default;
    };

    // The song heard has played to its end: its last picture stays.
    bool songOver() const;
    bool betweenSongs() const;
    // The song goes on (each position report): only a change between songs
    // and during them is news.
    void songMoved();
    void updateBoard();
    void updateBand();
    Board board() const;
    QString band() const;

    QPointer<KaraokeScreenState> m_karaoke;
    QPointer<RemoteState> m_remote;
    bool m_between = false;
    Board m_board;
    QString m_band;
};

} // namespace vexalo
