#pragma once

#include "library/folder_manager.h"

#include <QFutureWatcher>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

// State of the loading screen: scans the library once, then says which screen
// comes next. Owned by the loading screen's item, so a screen that goes away
// before the scan ends takes its state with it and nothing is opened.
class LoadingScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    explicit LoadingScreenState(QObject *parent = nullptr);

    bool scanning() const { return m_scanning; }
    QString errorText() const { return m_errorText; }

    // Starts the scan and returns at once. Also serves to try again after a failure.
    Q_INVOKABLE void initializeApp();

signals:
    void scanningChanged();
    void errorTextChanged();
    // The scan found at least one song.
    void openPlayer(const vexalo::SongList &songs);
    // The library is empty or missing.
    void openSetup();

private:
    void onScanFinished();
    void setScanning(bool scanning);
    void setErrorText(const QString &text);

    QFutureWatcher<ScanResult> m_watcher;
    bool m_scanning = false;
    QString m_errorText;
};

} // namespace vexalo
