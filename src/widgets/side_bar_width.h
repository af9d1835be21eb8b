#pragma once

#include <algorithm>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

class SettingsStore;

// How wide the side bar is drawn: the user drags its edge, or moves it with
// the arrows, from 260 to 600 px and never past half the window; the width
// chosen is kept in the settings store for the next runs.
class SideBarWidth : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the side bar")
    // The width to draw.
    Q_PROPERTY(int value READ value NOTIFY valueChanged)
    // The window's width, which bounds the side bar's; 0 while unknown.
    Q_PROPERTY(int windowWidth READ windowWidth WRITE setWindowWidth NOTIFY valueChanged)
    Q_PROPERTY(int minimum READ minimum CONSTANT)
    Q_PROPERTY(int maximum READ maximum NOTIFY valueChanged)

public:
    static constexpr int kDefault = 300;
    static constexpr int kMinimum = 260;
    static constexpr int kMaximum = 600;
    // What one arrow key moves the edge by.
    static constexpr int kStep = 20;
    static inline const QString kKey = QStringLiteral("sideBar/width");

    // Kept in the settings store the side bars of this process share.
    explicit SideBarWidth(QObject *parent = nullptr);
    // Kept in this store (tests).
    explicit SideBarWidth(SettingsStore *store, QObject *parent = nullptr);

    int value() const { return std::min(m_chosen, maximum()); }
    int windowWidth() const { return m_windowWidth; }
    void setWindowWidth(int width);
    int minimum() const { return kMinimum; }
    int maximum() const;

    // While the edge is dragged: the width follows, held within the bounds.
    Q_INVOKABLE void dragTo(int width);
    // The drag has ended: the width shown is kept for the next runs.
    Q_INVOKABLE void keep();
    // A key on the edge: Left and Right narrow and widen it by a step,
    // Home and End go to either bound; kept at once. True when used.
    Q_INVOKABLE bool key(int key, int modifiers);

signals:
    void valueChanged();

private:
    void readStored();

    SettingsStore *m_store;
    int m_chosen = kDefault;
    int m_windowWidth = 0;
    // Moved in this run: what the store held before no longer counts.
    bool m_moved = false;
};

} // namespace vexalo
