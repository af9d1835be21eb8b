#include "screens/settings_screen_state.h"

#include "catalogue/content_settings.h"
#include "library/library_folder.h"
#include "utils/settings_store.h"
#include "utils/system_error.h"

#include <QDesktopServices>
#include <QDir>
#include <QFutureWatcher>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace vexalo {

namespace {

const QString kAudioOffsetKey = QStringLiteral("audio/offsetMs");
const QString kEvenLoudnessKey = QStringLiteral("audio/evenLoudness");
// Once the guide's last state, carried over from song to song; now the state
// each song starts with, so that a singer who kept it on still finds it on.
const QString kVocalGuideKey = QStringLiteral("player/vocalGuide");

// Nothing when the path is a folder, else why not, in the domain the C++
// library reports it in (the system's codes, or errno values). Waits on the
// file system: worker threads only.
std::error_code folderError(const QString &path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path.toStdU16String(), error);
    if (error)
        return error;
    if (!std::filesystem::exists(status))
        return std::make_error_code(std::errc::no_such_file_or_directory);
    return std::filesystem::is_directory(status) ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
}

} // namespace

SettingsScreenState::SettingsScreenState(SettingsStore *store, QObject *parent)
    : QObject(parent),
      m_store(store),
      m_contentServer(ContentSettings::process().contentBaseUrl)
{
    if (const std::optional<QString> folder = libraryFolderPath()) {
        m_libraryPath = *folder;
        m_libraryFolder = QDir::toNativeSeparators(*folder);
    } else {
        m_libraryFolder = QStringLiteral("inconnu : aucun dossier personnel n'est défini");
    }
    connect(m_store, &SettingsStore::loaded, this, &SettingsScreenState::settingsLoaded);
}

void SettingsScreenState::settingsLoaded()
{
    // Until now the values shown were the defaults.
    emit audioOffsetChanged();
    emit evenLoudnessChanged();
    emit guideAtStartChanged();
}

int SettingsScreenState::audioOffsetWithinRange(qint64 milliseconds)
{
    // Into the range first: a value from the file may be anything.
    const double held = std::clamp(double(milliseconds), double(kLowestAudioOffset), double(kHighestAudioOffset));
    return int(std::lround(held / kAudioOffsetStep)) * kAudioOffsetStep;
}

QString SettingsScreenState::audioOffsetText(int milliseconds)
{
    if (milliseconds > 0)
        return QStringLiteral("+%1 ms").arg(milliseconds);
    if (milliseconds < 0)
        return QChar(0x2212) + QStringLiteral("%1 ms").arg(-milliseconds);
    return QStringLiteral("0 ms");
}

int SettingsScreenState::audioOffset() const
{
    // A value edited by hand in the file is held within the range too.
    return audioOffsetWithinRange(m_store->value(kAudioOffsetKey, 0).toLongLong());
}

QString SettingsScreenState::audioOffsetMeaning() const
{
    const int offset = audioOffset();
    if (offset > 0)
        return QStringLiteral("Le son est retardé de %1 ms.").arg(offset);
    if (offset < 0)
        return QStringLiteral("Le son est avancé de %1 ms.").arg(-offset);
    return QStringLiteral("Aucun décalage : le son est joué tel quel.");
}

void SettingsScreenState::setAudioOffset(int milliseconds)
{
    const int offset = audioOffsetWithinRange(milliseconds);
    if (offset == audioOffset())
        return;
    if (offset == 0)
        m_store->remove(kAudioOffsetKey);
    else
        m_store->setValue(kAudioOffsetKey, offset);
    emit audioOffsetChanged();
}

void SettingsScreenState::changeAudioOffset(int steps)
{
    setAudioOffset(audioOffsetWithinRange(audioOffset() + qint64(steps) * kAudioOffsetStep));
}

void SettingsScreenState::resetAudioOffset()
{
    setAudioOffset(0);
}

bool SettingsScreenState::evenLoudness() const
{
    return m_store->value(kEvenLoudnessKey, true).toBool();
}

void SettingsScreenState::setEvenLoudness(bool on)
{
    if (on == evenLoudness())
        return;
    m_store->setValue(kEvenLoudnessKey, on);
    emit evenLoudnessChanged();
}

bool SettingsScreenState::guideAtStart() const
{
    return m_store->value(kVocalGuideKey, false).toBool();
}

void SettingsScreenState::setGuideAtStart(bool on)
{
    if (on == guideAtStart())
        return;
    m_store->setValue(kVocalGuideKey, on);
    emit guideAtStartChanged();
}

void SettingsScreenState::setFolderMessage(const QString &message)
{
    if (message == m_folderMessage)
        return;
    m_folderMessage = message;
    emit folderMessageChanged();
}

void SettingsScreenState::openLibraryFolder()
{
    if (m_libraryPath.isEmpty()) {
        setFolderMessage(QStringLiteral("Impossible d'ouvrir le dossier : aucun dossier personnel n'est défini."));
        return;
    }
    setFolderMessage({});
    auto *watcher = new QFutureWatcher<std::error_code>(this);
    connect(watcher, &QFutureWatcher<std::error_code>::finished, this, [this, watcher, path = m_libraryPath] {
        watcher->deleteLater();
        const std::error_code error = watcher->result();
        if (error)
            setFolderMessage(QStringLiteral("Impossible d'ouvrir le dossier : %1").arg(systemErrorText(error)));
        else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            setFolderMessage(
                QStringLiteral("Impossible d'ouvrir le dossier : aucun gestionnaire de fichiers n'a répondu."));
    });
    watcher->setFuture(QtConcurrent::run([path = m_libraryPath] { return folderError(path); }));
}

bool SettingsScreenState::pressKey(int key, int modifiers)
{
    if ((Qt::KeyboardModifiers(modifiers) & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        changeAudioOffset(-1);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Up:
        changeAudioOffset(1);
        return true;
    default:
        return false;
    }
}

} // namespace vexalo
