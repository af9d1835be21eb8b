#pragma once

#include <QString>
#include <QStringList>

namespace vexalo {

// The songs of the queue passed over in a row because they could not be
// opened (missing, or unreadable), so that the party goes on with one
// message for the whole run rather than one for each.
class QueuePassOver
{
public:
    // A song opened, or the user chose one: a new run starts.
    void reset() { m_passed.clear(); }
    // Passes over the title for the reason ("est introuvable"...). Returns
    // the snack bar's text: the reason when the song is alone in its run,
    // else every title of the run; and whether the next song comes.
    QString passOver(const QString &title, const QString &reason, bool nextWaits);

private:
    QStringList m_passed;
};

} // namespace vexalo
