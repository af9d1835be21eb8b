/*
 * Works out the board shown between songs and the band shown near a song's end, and keeps the last
 * result of each. Signals from the karaoke state, its queue and the remote lead to updateBoard()
 * or updateBand(), which rebuild the value whole, compare it with the stored one and emit only on
 * a difference. m_between holds what the last look found, so that position reports rebuild the
 * board only when it flips. There is no timer: what the room sees is as fresh as the last signal.
 */
#include "screens/up_next_state.h"

#include "playback/mpv_player.h"
#include "remote/remote_state.h"
#include "screens/karaoke_screen_state.h"
#include "widgets/song_list_model.h"
#include "widgets/song_queue_model.h"

#include <cmath>

namespace vexalo {

namespace {

// A song paused this close to its end is over: what is left is silence.
constexpr double kEndSlackSeconds = 0.5;

} // namespace

UpNextState::UpNextState(QObject *parent) : QObject(parent) {}

void UpNextState::setKaraoke(KaraokeScreenState *karaoke)
{
    if (karaoke == m_karaoke)
        return;
    if (m_karaoke) {
        disconnect(m_karaoke, nullptr, this, nullptr);
        // The queue is a sender of its own: disconnecting the karaoke state alone would leave the
        // old queue updating the board.
        disconnect(m_karaoke->queue(), nullptr, this, nullptr);
    }
    m_karaoke = karaoke;
    if (karaoke) {
        for (auto signal : {&KaraokeScreenState::playerChanged, &KaraokeScreenState::videoControllerChanged,
                            &KaraokeScreenState::positionChanged, &KaraokeScreenState::durationChanged,
                            &KaraokeScreenState::playingChanged, &KaraokeScreenState::tuningChanged})
            connect(karaoke, signal, this, &UpNextState::songMoved);
        SongQueueModel *queue = karaoke->queue();
        // Its changes and its waits' (the song heard going on, a video's length read).
        connect(queue, &SongQueueModel::changed, this, &UpNextState::updateBoard);
        connect(queue, &SongQueueModel::changed, this, &UpNextState::updateBand);
        connect(queue, &QAbstractItemModel::dataChanged, this, &UpNextState::updateBoard);
        // QPointers are cleared before destroyed is emitted, so both updates already see no
        // karaoke state and empty the board's songs and the band.
        connect(karaoke, &QObject::destroyed, this, [this] {
            updateBoard();
            updateBand();
        });
    }
    m_between = betweenSongs();
    updateBoard();
    updateBand();
    emit karaokeChanged();
}

void UpNextState::setRemote(RemoteState *remote)
{
    if (remote == m_remote)
        return;
    if (m_remote)
        disconnect(m_remote, nullptr, this, nullptr);
    m_remote = remote;
    if (remote) {
        connect(remote, &RemoteState::linksChanged, this, &UpNextState::updateBoard);
        connect(remote, &RemoteState::enabledChanged, this, &UpNextState::updateBoard);
        connect(remote, &QObject::destroyed, this, &UpNextState::updateBoard);
    }
    updateBoard();
    emit remoteChanged();
}

// Needs a song that is not playing and a known length. With 200 s, one stopped at 199.5 is over
// and one stopped at 199.4 is only paused; one still playing at 199.8 is not over yet.
bool UpNextState::songOver() const
{
    const MpvPlayer *heard = m_karaoke ? m_karaoke->player() : nullptr;
    return heard && !heard->playing() && heard->duration() > 0
           && heard->position() >= heard->duration() - kEndSlackSeconds;
}

bool UpNextState::betweenSongs() const
{
    // While a song opens there may be no player yet; without this test the board would flash up
    // before each song.
    if (!m_karaoke || m_karaoke->opening())
        return false;
    return !m_karaoke->player() || songOver();
}

void UpNextState::songMoved()
{
    const bool between = betweenSongs();
    if (between != m_between) {
        m_between = between;
        updateBoard();
    }
    // Unlike the board, the band depends on the time left, so it is looked at on every report.
    updateBand();
}

void UpNextState::updateBoard()
{
    // board() reads m_between, so it is refreshed first; a queue or remote signal can come before
    // songMoved() has noticed the change.
    m_between = betweenSongs();
    Board now = board();
    if (now == m_board)
        return;
    m_board = std::move(now);
    emit boardChanged();
}

void UpNextState::updateBand()
{
    QString now = band();
    if (now == m_band)
        return;
    m_band = std::move(now);
    emit bandChanged();
}

UpNextState::Board UpNextState::board() const
{
    Board board;
    if (m_remote && m_remote->enabled() && m_remote->listening() && !m_remote->guestUrl().isEmpty()) {
        board.invite = true;
        board.link = m_remote->guestUrl();
    }
    if (m_karaoke) {
        const SongQueueModel *queue = m_karaoke->queue();
        const QList<double> waits = queue->waits();
        const int listed = std::min(queue->count(), kBoardEntries);
        for (int row = 0; row < listed; ++row) {
            const QueueEntry &entry = queue->entries().at(row);
            const SongDisplay display = songDisplay(entry.title);
            // A wait missing from the list counts as -1, for which whenText() gives no text. The
            // first row says "maintenant" between songs, whatever its wait.
            board.entries.append(QVariantMap{
                {QStringLiteral("singer"), entry.singer},
                {QStringLiteral("songName"), display.songName},
                {QStringLiteral("artist"), display.artist},
                {QStringLiteral("when"), whenText(waits.value(row, -1), row == 0 && m_between)},
            });
        }
        board.more = moreSongsText(queue->count() - listed);
    }
    // Without a karaoke state m_between is false, so an invitation alone does not show the board.
    board.shown = m_between && (!board.entries.isEmpty() || board.invite);
    return board;
}

QString UpNextState::band() const
{
    if (!m_karaoke || m_karaoke->opening() || m_karaoke->queue()->count() == 0)
        return {};
    const MpvPlayer *heard = m_karaoke->player();
    // Pausing does not hide the band: a song paused 5 s before its end keeps it, until songOver()
    // holds.
    if (!heard || heard->duration() <= 0 || songOver())
        return {};
    // As heard: at 80 % the last 20 seconds of the video take 25.
    const double speed = heard->tempo() > 0 ? heard->tempo() : 1.0;
    // With 200 s at tempo 0.8, position 184 leaves 16 / 0.8 = 20 s and the band shows; position
    // 183 leaves 21.25 s and it does not. A position past the end counts as 0 left.
    const double left = std::max(heard->duration() - heard->position(), 0.0) / speed;
    if (left > kBandSeconds)
        return {};
    const QueueEntry &next = m_karaoke->queue()->entries().constFirst();
    // Both texts go in one arg() call: chained calls would replace a "%2" typed in the singer's
    // name.
    return QStringLiteral("Prochain : %1 — %2").arg(next.singer, songDisplay(next.title).songName);
}

QString UpNextState::whenText(double seconds, bool firstBetweenSongs)
{
    if (firstBetweenSongs)
        return QStringLiteral("maintenant");
    if (seconds < 0 || !std::isfinite(seconds))
        return {};
    if (seconds < 60)
        return QStringLiteral("dans moins d'une minute");
    // Rounded before the hour is split off, so that 3599 s gives 60 minutes and reads "1 h", not
    // "60 min". 90 s gives 2 min.
    const long minutes = std::lround(seconds / 60);
    if (minutes < 60)
        return QStringLiteral("dans environ %1 min").arg(minutes);
    if (minutes % 60 == 0)
        return QStringLiteral("dans environ %1 h").arg(minutes / 60);
    // Minutes are padded to two digits: 3900 s is 65 minutes, "1 h 05".
    return QStringLiteral("dans environ %1 h %2").arg(minutes / 60).arg(minutes % 60, 2, 10, QChar(u'0'));
}

QString UpNextState::moreSongsText(int more)
{
    if (more <= 0)
        return {};
    if (more == 1)
        return QStringLiteral("et 1 autre chanson");
    return QStringLiteral("et %1 autres chansons").arg(more);
}

} // namespace vexalo
