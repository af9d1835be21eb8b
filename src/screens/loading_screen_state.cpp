#include "screens/loading_screen_state.h"

namespace vexalo {

LoadingScreenState::LoadingScreenState(QObject *parent) : QObject(parent)
{
    connect(&m_watcher, &QFutureWatcher<ScanResult>::finished, this, &LoadingScreenState::onScanFinished);
}

void LoadingScreenState::initializeApp()
{
    if (m_scanning)
        return;
    setErrorText({});
    setScanning(true);
    m_watcher.setFuture(FolderManager::getSongsFromFolder());
}

void LoadingScreenState::onScanFinished()
{
    const ScanResult result = m_watcher.result();
    setScanning(false);
    if (!result.ok()) {
        setErrorText(QStringLiteral("Impossible de lire le dossier des vidéos : %1").arg(result.error));
        return;
    }
    if (result.songs.isEmpty())
        emit openSetup();
    else
        emit openPlayer(result.songs);
}

void LoadingScreenState::setScanning(bool scanning)
{
    if (m_scanning == scanning)
        return;
    m_scanning = scanning;
    emit scanningChanged();
}

void LoadingScreenState::setErrorText(const QString &text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    emit errorTextChanged();
}

} // namespace vexalo
