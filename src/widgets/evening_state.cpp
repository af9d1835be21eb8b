#include "widgets/evening_state.h"

#include "favourites/song_memory.h"
#include "widgets/evening_csv.h"
#include "widgets/evening_text.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QStandardPaths>
#include <QtConcurrent>

namespace vexalo {

namespace {

const QList<EveningSong> &noSongs()
{
    static const QList<EveningSong> none;
    return none;
}

} // namespace

EveningState::EveningState(QObject *parent)
    : QObject(parent), m_model(this),
      m_documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
{
    connect(&m_model, &QAbstractItemModel::modelReset, this, &EveningState::emptyTextChanged);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, &EveningState::emptyTextChanged);
}

void EveningState::setMemory(SongMemory *memory)
{
    if (memory == m_memory)
        return;
    if (m_memory)
        disconnect(m_memory, nullptr, this, nullptr);
    m_memory = memory;
    if (memory)
        connect(memory, &SongMemory::eveningChanged, this, &EveningState::readEvening);
    readEvening();
    emit memoryChanged();
}

void EveningState::readEvening()
{
    m_model.setSongs(m_memory ? m_memory->evening() : noSongs());
    emit eveningChanged();
    emit emptyTextChanged();
}

int EveningState::count() const
{
    return m_memory ? int(m_memory->evening().size()) : 0;
}

QString EveningState::summaryText() const
{
    if (count() == 0)
        return {};
    const qint64 began = m_memory->evening().first().sungMs;
    const QString songs = count() == 1 ? QStringLiteral("1 chanson") : QStringLiteral("%1 chansons").arg(count());
    return QStringLiteral("%1 depuis le %2 à %3").arg(songs, sungDateText(began), eveningTimeText(began));
}

QString EveningState::emptyText() const
{
    if (m_model.rowCount() > 0)
        return {};
    if (count() > 0)
        return QStringLiteral("Aucune chanson de la soirée ne correspond à la recherche.");
    return QStringLiteral("La soirée est vide : chaque chanson chantée 30 secondes s'y inscrit, avec l'heure et le "
                          "prénom de qui l'a chantée.");
}

bool EveningState::spansDays() const
{
    if (count() == 0)
        return false;
    const QList<EveningSong> &evening = m_memory->evening();
    return eveningDay(evening.first().sungMs) != eveningDay(evening.last().sungMs);
}

QUrl EveningState::suggestedFile() const
{
    const QDate day = count() > 0 ? eveningDay(m_memory->evening().first().sungMs) : QDate::currentDate();
    return QUrl::fromLocalFile(m_documents + QStringLiteral("/soiree-%1.csv").arg(day.toString(Qt::ISODate)));
}

QUrl EveningState::suggestedFolder() const
{
    return QUrl::fromLocalFile(m_documents);
}

QString EveningState::clearQuestionText() const
{
    const QString songs = count() == 1 ? QStringLiteral("La chanson de la soirée sera retirée")
                                       : QStringLiteral("Les %1 chansons de la soirée seront retirées").arg(count());
    return songs + QStringLiteral(" de cette liste, sans retour possible : exportez-la d'abord pour la garder. "
                                  "Les chansons restent dans « Récentes ».");
}

void EveningState::setDocumentsFolder(const QString &folder)
{
    m_documents = folder;
    emit eveningChanged();
}

void EveningState::filter(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    m_model.filter(query);
}

void EveningState::exportTo(const QUrl &file)
{
    if (m_exporting)
        return;
    QString path = file.toLocalFile();
    if (path.isEmpty()) {
        m_exportProblem = QStringLiteral("La soirée ne peut être exportée que dans un dossier de cet ordinateur.");
        emit exportingChanged();
        emit exportFinished(false, m_exportProblem);
        return;
    }
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    m_exporting = true;
    m_exportProblem.clear();
    emit exportingChanged();
    // A copy of the evening as it is now: a song sung or a clear meanwhile
    // goes into the next export.
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, path] {
        watcher->deleteLater();
        const QString failure = watcher->result();
        m_exporting = false;
        m_exportProblem = failure;
        emit exportingChanged();
        if (failure.isEmpty())
            emit exportFinished(true, QStringLiteral("Soirée exportée dans « %1 ».").arg(QDir::toNativeSeparators(path)));
        else
            emit exportFinished(false, failure);
    });
    watcher->setFuture(QtConcurrent::run(
        [path, songs = m_memory ? m_memory->evening() : noSongs()] { return writeEveningCsv(path, songs); }));
}

void EveningState::clear()
{
    if (m_memory)
        m_memory->clearEvening();
}

} // namespace vexalo
