#pragma once

#include "catalogue/manifest.h"
#include "library/library_jobs.h"
#include "library/package_installer.h"
#include "screens/install_report.h"
#include "utils/routine.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>

namespace vexalo {

class ConnectivityProbe;

// State of the update dialog: checks the connection, compares the installed
// catalogue version with the server's, then downloads and installs the
// packages the library lacks. Created afresh with each dialog; a routine
// still running when the dialog closes ends at its next change of state.
class UpdateScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(bool isUpToDate READ isUpToDate NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString detailText READ detailText NOTIFY stateChanged)
    Q_PROPERTY(int missingCount READ missingCount NOTIFY stateChanged)
    Q_PROPERTY(bool noInternet READ noInternet NOTIFY stateChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY stateChanged)
    // What the dialog shows under the status line: at most one of these.
    Q_PROPERTY(bool showsDownloadButton READ showsDownloadButton NOTIFY stateChanged)
    Q_PROPERTY(bool showsProgressBlock READ showsProgressBlock NOTIFY stateChanged)
    Q_PROPERTY(bool showsCompletion READ showsCompletion NOTIFY stateChanged)

public:
    explicit UpdateScreenState(QObject *parent = nullptr);
    ~UpdateScreenState() override;

    QString statusText() const { return m_statusText; }
    bool isUpToDate() const { return m_isUpToDate; }
    double progress() const { return m_progress; }
    QString detailText() const { return m_detailText; }
    int missingCount() const { return m_missingCount; }
    bool noInternet() const { return m_noInternet; }
    bool downloading() const { return m_downloading; }

    bool showsDownloadButton() const;
    bool showsProgressBlock() const;
    bool showsCompletion() const;

    // Starts the connection check and what follows it; only the first call counts.
    Q_INVOKABLE void start();
    // The download button.
    Q_INVOKABLE void downloadNewSongs();

    // Tests put a probe of their own here; the state does not own it.
    void setProbe(ConnectivityProbe *probe) { m_probe = probe; }

signals:
    void stateChanged();
    // The download button's run ended well: the dialog closes with this message.
    void finished(const QString &snackBarText);

private:
    using Lease = std::unique_ptr<LibraryJobs::Lease>;

    Routine checkInternetAndUpdate();
    // The whole job, for the check and for the download button alike: takes
    // the library, installs what earlier runs left, compares the versions and
    // fetches and installs what is missing. Ends in a state the user can act
    // on, with its message.
    Routine runJob();
    // Installs the packages an earlier run left in the folder; false when
    // the job must end here (the disk is full, or the dialog is gone).
    Routine installLeftovers(const QString &folder, const QList<int> &numbers, const LibraryJobs::Lease &lease,
                             bool *goOn);
    // Installs a package of the library folder; its lines become the detail text.
    QFuture<InstallOutcome> installFromLibrary(const QString &folder, const QString &package);
    // The manifest a run was computed from: the body, its version, and
    // whether the run ends by storing it as the local copy.
    struct RunManifest
    {
        QByteArray body;
        int version = 0;
        bool store = false;
    };
    Routine downloadMissingZips(QString folder, QList<int> missing, RunManifest manifest, Lease lease);
    // Says the disk is full, with the room that these packages still need.
    Routine reportFullDisk(QString folder, QList<int> packages, QHash<int, PackageDigest> digests);
    Routine downloadButtonAction();
    template<typename Change>
    void change(Change &&apply)
    {
        apply();
        emit stateChanged();
    }
    Lease acquireLibrary();
    // Ends the job with this status line: nothing is under way any more, and
    // the download button comes back when packages are still missing.
    void endJob(const QString &status);
    // Ends the job when its lock on the library was lost, saying so.
    bool endIfLockLost(const LibraryJobs::Lease &lease);
    // Ends the job with the library up to date, and this status line (the
    // run's notes after it), the completion shown when a run completed;
    // unless a package could not be installed, which is then said instead.
    void endUpToDate(const QString &status, bool completed);

    QString m_statusText = QStringLiteral("Vérification en cours...");
    bool m_isUpToDate = false;
    double m_progress = 0.0;
    QString m_detailText;
    int m_missingCount = 0;
    bool m_noInternet = false;
    bool m_downloading = false;
    bool m_recovering = false;
    bool m_started = false;
    InstallReport m_report;
    ConnectivityProbe *m_probe = nullptr;

    // Set when the dialog goes (or the job's lock is lost): an installation
    // under way stops at its next line. Each job has one of its own.
    std::shared_ptr<std::atomic_bool> m_stop = std::make_shared<std::atomic_bool>(false);
};

} // namespace vexalo
