#pragma once

#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QVariantList>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

class KaraokeScreenState;

// TV mode: the video in a window of its own, full screen on another screen,
// while the side bar, the queue and the controls stay in the main window.
// Holds the screens offered (every screen but the main window's), the one
// chosen and whether the mode is on. What the TV shows of who comes next is
// up_next_state.h's, as in the main window.
//
// The mode ends by hand or when its screen is unplugged; either way the
// song plays on and its picture comes back to the main window. The TV
// window goes only once the picture has left it (windowWanted).
class TvModeState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The main window: its screen is not offered.
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(vexalo::KaraokeScreenState *karaoke READ karaoke WRITE setKaraoke NOTIFY karaokeChanged)
    // Each screen offered: {"name", "label"}, label being the name shown and
    // the size.
    Q_PROPERTY(QVariantList screens READ screens NOTIFY screensChanged)
    Q_PROPERTY(bool on READ on NOTIFY onChanged)
    Q_PROPERTY(QString screenName READ screenName NOTIFY onChanged)
    // What the main window's video area says while the video is on the TV.
    Q_PROPERTY(QString placeholderText READ placeholderText NOTIFY onChanged)
    // Whether the TV window must exist: while on, and after, until the
    // picture has left it.
    Q_PROPERTY(bool windowWanted READ windowWanted NOTIFY windowWantedChanged)
    Q_PROPERTY(QString noScreenText READ noScreenText CONSTANT)

public:
    explicit TvModeState(QObject *parent = nullptr);

    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);
    KaraokeScreenState *karaoke() const { return m_karaoke; }
    void setKaraoke(KaraokeScreenState *karaoke);

    QVariantList screens() const;
    bool on() const { return m_screen != nullptr; }
    QScreen *screen() const { return m_screen; }
    QString screenName() const { return m_screen ? m_screen->name() : QString(); }
    QString placeholderText() const;
    bool windowWanted() const { return on() || m_leaving; }
    static QString noScreenText() { return QStringLiteral("Aucun autre écran n'est branché."); }
    // "HDMI-1 (1920 × 1080)"
    static QString screenLabel(const QString &name, const QSize &size);
    // What a screen is called for the user: its model when the system knows
    // it; else "Écran 2" for Windows' device names ("\\.\DISPLAY2"), which
    // mean nothing to a user; else the system's name ("HDMI-1").
    static QString shownName(const QString &name, const QString &model);

    // Turns the mode on, on the offered screen of that name. False when
    // there is no such screen.
    Q_INVOKABLE bool start(const QString &screenName);
    // Back to the main window; nothing when off.
    Q_INVOKABLE void stop();
    // Puts the TV window full screen on the chosen screen, without cursor,
    // and leaves the keys with the main window.
    Q_INVOKABLE void present(QWindow *tvWindow) const;

signals:
    void windowChanged();
    void karaokeChanged();
    void screensChanged();
    void onChanged();
    void windowWantedChanged();

private:
    QList<QScreen *> otherScreens() const;
    void screenRemoved(QScreen *screen);
    void setLeaving(bool leaving);

    QPointer<QWindow> m_window;
    QPointer<KaraokeScreenState> m_karaoke;
    QPointer<QScreen> m_screen;
    bool m_leaving = false;
    QMetaObject::Connection m_moving;
    QMetaObject::Connection m_gone;
};

} // namespace vexalo
