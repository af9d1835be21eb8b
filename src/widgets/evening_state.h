#pragma once

#include "widgets/evening_model.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

class SongMemory;

// State of the evening's view, under "Récentes" › "Soirée": who sang what
// and when, the newest first.
//
// The evening is every song sung since the host last cleared it, whatever
// the clock says: a party that goes on past midnight, or that the player
// leaves and comes back to, is one evening. The summary says when it began,
// so that an evening the host forgot to clear shows as such.
//
// The host exports it as a CSV file (written on a worker thread, as a
// transaction) and clears it; the history of "Récentes" keeps its songs.
class EveningState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("favourites/song_memory.h")
    Q_PROPERTY(vexalo::SongMemory *memory READ memory WRITE setMemory NOTIFY memoryChanged)
    // The songs the search lets through.
    Q_PROPERTY(vexalo::EveningModel *songs READ songs CONSTANT)
    // How many songs the whole evening holds, whatever the search.
    Q_PROPERTY(int count READ count NOTIFY eveningChanged)
    // "12 chansons depuis le 5 janv. à 20:14" (the year when it is another);
    // empty for an empty evening.
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY eveningChanged)
    // What the list says when it lists nothing; empty otherwise.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY emptyTextChanged)
    // The songs were sung on more than one day: the list shows the days.
    Q_PROPERTY(bool spansDays READ spansDays NOTIFY eveningChanged)
    // What the save dialog offers: "soiree-2027-01-05.csv" (the day the
    // evening began) in the user's documents.
    Q_PROPERTY(QUrl suggestedFile READ suggestedFile NOTIFY eveningChanged)
    Q_PROPERTY(QUrl suggestedFolder READ suggestedFolder NOTIFY eveningChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportingChanged)
    // Why the last export failed, until the next one; empty otherwise.
    Q_PROPERTY(QString exportProblemText READ exportProblemText NOTIFY exportingChanged)
    // What "Effacer la soirée" asks before it clears.
    Q_PROPERTY(QString clearQuestionText READ clearQuestionText NOTIFY eveningChanged)

public:
    explicit EveningState(QObject *parent = nullptr);

    SongMemory *memory() const { return m_memory; }
    void setMemory(SongMemory *memory);
    EveningModel *songs() { return &m_model; }
    int count() const;
    QString summaryText() const;
    QString emptyText() const;
    bool spansDays() const;
    QUrl suggestedFile() const;
    QUrl suggestedFolder() const;
    bool exporting() const { return m_exporting; }
    QString exportProblemText() const { return m_exportProblem; }
    QString clearQuestionText() const;

    // The search field's text, on every change.
    Q_INVOKABLE void filter(const QString &query);
    // Writes the whole evening, whatever the search, to the file the save
    // dialog chose (".csv" added to a name without an extension). Says how
    // it went through exportFinished. One export at a time.
    Q_INVOKABLE void exportTo(const QUrl &file);
    // "Effacer la soirée", once the host has confirmed.
    Q_INVOKABLE void clear();

    // Where the save dialog opens; tests point it elsewhere.
    void setDocumentsFolder(const QString &folder);

signals:
    void memoryChanged();
    void eveningChanged();
    void emptyTextChanged();
    void exportingChanged();
    // The export's outcome, in French: where the file is, or why it is not.
    void exportFinished(bool succeeded, const QString &text);

private:
    void readEvening();

    QPointer<SongMemory> m_memory;
    EveningModel m_model;
    QString m_query;
    QString m_documents;
    bool m_exporting = false;
    QString m_exportProblem;
};

} // namespace vexalo
