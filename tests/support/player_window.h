#pragma once

#include "env_guard.h"
#include "playback/video_scene.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

// The real application window, on a home of its own whose library holds
// copies of one video under the given titles, opened up to its player screen.
// For tests and benchmarks that draw: needs a display with OpenGL.
class PlayerWindow
{
public:
    PlayerWindow(const QString &video, const QStringList &titles);
    // Another video in the library, under its own title.
    void addSong(const QString &video, const QString &title);

    // False when the window or the player screen did not come in time.
    bool open(int timeoutMs = 10000);

    QQuickWindow *window() const { return m_window; }
    QObject *screen() const { return m_screen; }
    QObject *karaoke() const { return m_karaoke; }
    void play(const QString &title) const;

    // Call before the application object exists: the scene graph set up as
    // the program does (video needs OpenGL).
    static void useOpenGL() { vexalo::prepareVideoScene(); }
    // Call once the application object exists.
    static void setUpApplication();

private:
    QString library() const;

    QTemporaryDir m_home;
    EnvGuard m_env;
    QQmlApplicationEngine m_engine;
    QQuickWindow *m_window = nullptr;
    QObject *m_screen = nullptr;
    QObject *m_karaoke = nullptr;
};
