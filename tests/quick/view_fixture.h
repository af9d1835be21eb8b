#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <memory>
#include <vector>

// Lets QML tests lay out a home folder for the player and point the
// environment at it.
class ViewFixture : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A fresh home with a library folder holding the given video names (no
    // library folder at all when videoNames is null). Returns the home path.
    Q_INVOKABLE QString makeHome(const QVariant &videoNames);
    // A home whose library folder cannot be read (a link to itself).
    Q_INVOKABLE QString makeUnreadableHome();
    // Puts a readable library folder with these videos in place of the current one.
    Q_INVOKABLE void repairLibrary(const QStringList &videoNames);
    Q_INVOKABLE QString libraryFolder() const;
    // Puts a real video, with picture and sound, in the library under this name.
    Q_INVOKABLE bool addPlayableVideo(const QString &name, double seconds);
    // New players then play without a picture or a sound, so that a song
    // plays in these windows that cannot draw video; false goes back.
    Q_INVOKABLE void quietPlayers(bool quiet);
    Q_INVOKABLE void setEnv(const QString &name, const QString &value);
    // The side bar's update button then finds no connection.
    Q_INVOKABLE void cutConnection(QObject *sideBarState);
    // Tells the screens that the library now holds these videos, as a
    // finished update does.
    Q_INVOKABLE void publishSongs(const QStringList &videoNames);
    // Every write of the settings file then fails: a file stands where its
    // folder would be. False puts the folder back.
    Q_INVOKABLE void blockSettingsFolder(bool blocked);

private:
    std::vector<std::unique_ptr<QTemporaryDir>> m_homes;
    QString m_settingsPath;
    std::unique_ptr<QTemporaryDir> m_blocked;
};
