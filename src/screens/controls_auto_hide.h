#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

// When the controls over the video (control bar, buttons, mouse pointer)
// show. Karaoke videos draw their lyrics at the bottom, under the bar, so
// while a song plays the controls go after a few seconds without the user
// moving the pointer or pressing a key; they come back with either, and stay
// while nothing plays (paused, ended, no song) or while the pointer rests on
// them.
class ControlsAutoHide : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the player screen")
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
    Q_PROPERTY(bool pointerOnControls READ pointerOnControls WRITE setPointerOnControls NOTIFY pointerOnControlsChanged)

public:
    static constexpr int kDefaultHideDelayMs = 3000;

    explicit ControlsAutoHide(QObject *parent = nullptr);
    ~ControlsAutoHide() override;

    bool visible() const { return m_visible; }
    bool pointerOnControls() const { return m_pointerOnControls; }
    void setPointerOnControls(bool on);

    void setPlaying(bool playing);
    // The pointer moved or a key was pressed.
    Q_INVOKABLE void userActivity();

    // Pointer moves and key presses in this window count as activity.
    void watch(QWindow *window);

    int hideDelay() const { return m_timer.interval(); }
    void setHideDelay(int milliseconds) { m_timer.setInterval(milliseconds); }

signals:
    void visibleChanged();
    void pointerOnControlsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setVisible(bool visible);
    void restartCountdown();

    QTimer m_timer;
    QPointer<QWindow> m_window;
    QPointF m_lastPointer{-1, -1};
    bool m_visible = true;
    bool m_playing = false;
    bool m_pointerOnControls = false;
};

} // namespace vexalo
