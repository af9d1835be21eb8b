#include "screens/queue_pass_over.h"

namespace vexalo {

QString QueuePassOver::passOver(const QString &title, const QString &reason, bool nextWaits)
{
    m_passed.append(title);
    QString text;
    if (m_passed.size() == 1) {
        text = QStringLiteral("La vidéo \"%1\" %2").arg(title, reason);
    } else {
        QStringList quoted;
        for (const QString &passed : std::as_const(m_passed))
            quoted << QStringLiteral("\"%1\"").arg(passed);
        text = QStringLiteral("Vidéos introuvables ou illisibles, passées : %1").arg(quoted.join(QStringLiteral(", ")));
    }
    text += nextWaits ? QStringLiteral(" : place à la suivante.") : QStringLiteral(".");
    return text;
}

} // namespace vexalo
