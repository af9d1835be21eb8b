/*
 * Starts the whole QML application on a temporary home and drives it from a test. The constructor
 * sets HOME and fills the library, open() loads the main window and waits for the karaoke screen,
 * and play() then talks to that screen's player object. setUpApplication() has to come before
 * open(), because the style must be chosen before any controls load.
 */
#include "player_window.h"

#include "settings_sandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QQuickStyle>
#include <QTest>

#include <clocale>

PlayerWindow::PlayerWindow(const QString &video, const QStringList &titles)
{
    m_env.unset("USERPROFILE");
    m_env.set("HOME", QFile::encodeName(m_home.path()));
    QDir().mkpath(library());
    for (const QString &title : titles)
        addSong(video, title);
}

QString PlayerWindow::library() const
{
    return m_home.path() + "/Documents/VexaloKaraokeVideos";
}

void PlayerWindow::addSong(const QString &video, const QString &title)
{
    QFile::copy(video, library() + u'/' + title + ".mp4");
}

void PlayerWindow::setUpApplication()
{
    std::setlocale(LC_NUMERIC, "C");
    useTemporarySettings();
    QQuickStyle::setStyle(QStringLiteral("Material"));
}

bool PlayerWindow::open(int timeoutMs)
{
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    m_engine.load(QUrl(QStringLiteral("qrc:/Vexalo/qml/Main.qml")));
    // A failed load leaves no root object; value(0) then gives null instead of reading past the
    // list.
    m_window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().value(0));
    if (!m_window || !QTest::qWaitForWindowExposed(m_window))
        return false;
    QObject *stack = m_window->property("stack").value<QObject *>();
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QObject *current = stack->property("currentItem").value<QObject *>();
        if (current && current->objectName() == QLatin1String("karaokeScreen")) {
            m_screen = current;
            m_karaoke = current->property("karaoke").value<QObject *>();
            return m_karaoke != nullptr;
        }
        // Keeps events running, without which the screen could not change.
        QTest::qWait(20);
    }
    return false;
}

void PlayerWindow::play(const QString &title) const
{
    // Called by name through the meta-object; needs an open() that returned true, which is where
    // m_karaoke is found.
    QMetaObject::invokeMethod(m_karaoke, "playVideo", Q_ARG(QString, title));
}
