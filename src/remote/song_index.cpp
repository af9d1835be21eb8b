#include "remote/song_index.h"

#include "widgets/song_list_model.h"
#include "widgets/text_search.h"

#include <QCryptographicHash>

#include <optional>

namespace vexalo {

QByteArray SongIndex::idOf(const QString &title)
{
    return QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha256).left(8).toHex();
}

void SongIndex::setSongs(const SongList &songs)
{
    m_songs.clear();
    m_byId.clear();
    m_lowerTitles.clear();
    m_starts.clear();
    m_songs.reserve(songs.count());
    for (const SongEntry &entry : songs.entries()) {
        const QByteArray id = idOf(entry.title);
        if (m_byId.contains(id))
            continue;
        const SongDisplay display = songDisplay(entry.title);
        m_byId.insert(id, m_songs.size());
        m_starts.append(m_lowerTitles.size());
        m_lowerTitles += entry.title.toLower();
        m_songs.append({id, entry.title, display.songName, display.artist});
    }
    m_starts.append(m_lowerTitles.size());
    m_lowerTitles.append(QString(TextSearch::kOverread, QChar()));
}

const SongIndex::Song *SongIndex::find(const QByteArray &id) const
{
    const auto found = m_byId.constFind(id);
    return found == m_byId.constEnd() ? nullptr : &m_songs[*found];
}

QList<const SongIndex::Song *> SongIndex::search(const QString &query, int limit, bool *more) const
{
    QList<const Song *> found;
    if (more)
        *more = false;
    const QString needle = query.toLower();
    const std::u16string_view wanted(reinterpret_cast<const char16_t *>(needle.constData()), size_t(needle.size()));
    const char16_t *titles = reinterpret_cast<const char16_t *>(m_lowerTitles.constData());
    std::optional<TextSearch> search;
    if (!wanted.empty())
        search.emplace(wanted);
    for (qsizetype i = 0; i < m_songs.size(); ++i) {
        if (search && !search->within(titles, m_starts[i], m_starts[i + 1]))
            continue;
        if (found.size() == limit) {
            if (more)
                *more = true;
            break;
        }
        found.append(&m_songs[i]);
    }
    return found;
}

} // namespace vexalo
