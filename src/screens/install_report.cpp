#include "screens/install_report.h"

#include "library/library_folder.h"

namespace vexalo {

namespace {

// Beyond this many entries left out, the others are counted.
constexpr int kSkippedNamed = 3;

} // namespace

void InstallReport::add(int number, const InstallOutcome &outcome)
{
    const QString package = packageFileName(number);
    switch (outcome.status) {
    case InstallOutcome::Status::Installed: {
        m_failures.remove(number);
        const qsizetype named = std::min<qsizetype>(outcome.skipped.size(), kSkippedNamed);
        for (qsizetype i = 0; i < named; ++i) {
            m_notes.append(QStringLiteral("Non installé, ce système ne peut pas le créer : %1").arg(outcome.skipped.at(i)));
        }
        if (outcome.skipped.size() > named) {
            m_notes.append(QStringLiteral("… et %1 autres fichiers de %2 non installés")
                               .arg(outcome.skipped.size() - named)
                               .arg(package));
        }
        if (!outcome.stagingError.isEmpty())
            noteStagingLeft(outcome.stagingError);
        break;
    }
    case InstallOutcome::Status::ExtractionFailed:
        m_failures[number] = outcome.error.isEmpty()
                                 ? QStringLiteral("Erreur lors de la décompression de %1").arg(package)
                                 : QStringLiteral("Erreur lors de la décompression de %1 : %2").arg(package, outcome.error);
        break;
    case InstallOutcome::Status::Failed:
        m_failures[number] = QStringLiteral("Erreur lors de l'installation de %1 : %2").arg(package, outcome.error);
        break;
    case InstallOutcome::Status::Stopped: break;
    }
}

void InstallReport::noteStagingLeft(const QString &error)
{
    m_notes.append(QStringLiteral("Attention : %1 (nouvel essai à la prochaine mise à jour)").arg(error));
}

QString InstallReport::failureText() const
{
    return withNotes(QStringList(m_failures.values()).join(u'\n'));
}

QString InstallReport::withNotes(const QString &status) const
{
    return m_notes.isEmpty() ? status : status + u'\n' + m_notes.join(u'\n');
}

} // namespace vexalo
