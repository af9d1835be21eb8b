#include "view_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <clocale>

#include "catalogue/connectivity_probe.h"
#include "catalogue_builder.h"
#include "playback/mpv_handle.h"
#include "silent_listener.h"
#include "library/folder_manager.h"
#include "widgets/side_bar_state.h"
#include "library/library_jobs.h"

QString ViewFixture::makeHome(const QVariant &videoNames)
{
    auto home = std::make_unique<QTemporaryDir>();
    const QString path = home->path();
    qunsetenv("USERPROFILE");
    qputenv("HOME", QFile::encodeName(path));
    if (!videoNames.isNull()) {
        const QString library = libraryFolder();
        QDir().mkpath(library);
        for (const QString &name : videoNames.toStringList()) {
            QFile video(library + u'/' + name);
            video.open(QIODevice::WriteOnly);
            video.write("not really a video");
        }
    }
    m_homes.push_back(std::move(home));
    return path;
}

QString ViewFixture::libraryFolder() const
{
    return qEnvironmentVariable("HOME") + QStringLiteral("/Documents/VexaloKaraokeVideos");
}

bool ViewFixture::addPlayableVideo(const QString &name, double seconds)
{
    const QString video = testVideo(seconds);
    return !video.isEmpty() && QFile::copy(video, libraryFolder() + u'/' + name);
}

void ViewFixture::quietPlayers(bool quiet)
{
    std::setlocale(LC_NUMERIC, "C"); // mpv takes no other
    vexalo::PlayerOptions &options = vexalo::PlayerOptions::defaults();
    options.videoOutput = quiet ? QStringLiteral("null") : QStringLiteral("libmpv");
    options.audioOutput = quiet ? QStringLiteral("null") : QString();
}

void ViewFixture::setEnv(const QString &name, const QString &value)
{
    qputenv(name.toUtf8().constData(), value.toUtf8());
}

QString ViewFixture::makeUnreadableHome()
{
    const QString home = makeHome(QStringList{});
    const QString library = libraryFolder();
    QDir(library).removeRecursively();
    QFile::link(library, library);
    return home;
}

void ViewFixture::repairLibrary(const QStringList &videoNames)
{
    const QString library = libraryFolder();
    QFile::remove(library);
    QDir().mkpath(library);
    for (const QString &name : videoNames) {
        QFile video(library + u'/' + name);
        video.open(QIODevice::WriteOnly);
        video.write("not really a video");
    }
}

void ViewFixture::cutConnection(QObject *sideBarState)
{
    if (auto *state = qobject_cast<vexalo::SideBarState *>(sideBarState))
        state->setProbe(new vexalo::ConnectivityProbe(QHostAddress::LocalHost, closedLoopbackPort(), state));
}

void ViewFixture::publishSongs(const QStringList &videoNames)
{
    repairLibrary(videoNames);
    vexalo::LibraryJobs::instance()->publishSongs(vexalo::FolderManager::scanFolder(libraryFolder()).songs);
}

void ViewFixture::blockSettingsFolder(bool blocked)
{
    if (m_settingsPath.isEmpty()) {
        // <path>/<organisation>/<application>.ini
        const QString file = QSettings(QSettings::IniFormat, QSettings::UserScope,
                                       QCoreApplication::organizationName(), QCoreApplication::applicationName())
                                 .fileName();
        m_settingsPath = QFileInfo(QFileInfo(file).absolutePath()).absolutePath();
    }
    if (!blocked) {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsPath);
        return;
    }
    m_blocked = std::make_unique<QTemporaryDir>();
    const QString standing = m_blocked->filePath(QStringLiteral("settings"));
    QFile file(standing);
    file.open(QIODevice::WriteOnly);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, standing);
}
