#pragma once

#include "library/package_installer.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace vexalo {

// What the installations of one run leave to say, in French: the packages
// that could not be installed, each with its cause, and the notes of those
// that were (entries this system cannot create, a staging folder that could
// not be removed). A run goes on past a package that fails; this is what it
// tells at its end.
class InstallReport
{
public:
    // Takes the outcome of package number's installation. A later success
    // of the same package (fetched again in the same run) clears its failure.
    void add(int number, const InstallOutcome &outcome);
    // A staging folder left by an earlier run that could not be removed.
    void noteStagingLeft(const QString &error);

    bool hasFailures() const { return !m_failures.isEmpty(); }
    int failureCount() const { return int(m_failures.size()); }
    // One line per package that failed, in package order, then the notes.
    QString failureText() const;
    // status, followed by the notes, one per line, when there are any.
    QString withNotes(const QString &status) const;

private:
    QMap<int, QString> m_failures;
    QStringList m_notes;
};

} // namespace vexalo
