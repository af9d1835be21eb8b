#pragma once

#include "playback/mpv_player.h"

#include <QPointer>
#include <QQuickFramebufferObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <mutex>

namespace vexalo {

// Lets the render thread tell the item that a render context exists or that
// a first picture is drawn, without touching an item that may be gone.
class MpvVideoItem;
class PictureHandOff;
struct VideoItemRelay
{
    std::mutex mutex;
    MpvVideoItem *item = nullptr; // cleared by the item when it goes
    // Engines are named by MpvHandle::id(): an address could belong to a
    // later engine by the time the item reads it.
    void renderContextReady(uint64_t engineId);
    void firstFrameDrawn(uint64_t engineId);
    // Calls the item on its own thread, from any thread; nothing once it has gone.
    void post(std::function<void(MpvVideoItem *)> call);
};

// Draws a player's video, scaled to fit with its proportions kept, on black.
class MpvVideoItem : public QQuickFramebufferObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vexalo::MpvPlayer *player READ player WRITE setPlayer NOTIFY playerChanged)
    // True once a picture of the current player has been drawn.
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY hasPictureChanged)
    // Whether this item readies the engine started ahead for the next song:
    // only the item where songs show does (an engine is drawn by one item).
    Q_PROPERTY(bool readiesSpare READ readiesSpare WRITE setReadiesSpare NOTIFY readiesSpareChanged)

public:
    explicit MpvVideoItem(QQuickItem *parent = nullptr);
    ~MpvVideoItem() override;

    MpvPlayer *player() const { return m_player; }
    bool hasPicture() const { return m_hasPicture; }
    // A player taken from another item moves its picture here while it plays on.
    void setPlayer(MpvPlayer *player);
    bool readiesSpare() const { return m_readiesSpare; }
    void setReadiesSpare(bool readies);

    Renderer *createRenderer() const override;
    // Counts the players given, so that the renderer notices each, the
    // same one given again included.
    uint64_t playerGiven() const { return m_playerGiven; }

signals:
    void playerChanged();
    void hasPictureChanged();
    void readiesSpareChanged();

private:
    friend struct VideoItemRelay;
    void onRenderContextReady(uint64_t engineId);
    void onFirstFrameDrawn(uint64_t engineId);
    void setHasPicture(bool hasPicture);
    void itemChange(ItemChange change, const ItemChangeData &value) override;

    QPointer<MpvPlayer> m_player;
    uint64_t m_playerGiven = 0;
    std::shared_ptr<VideoItemRelay> m_relay;
    PictureHandOff *m_handOff;
    bool m_hasPicture = false;
    bool m_readiesSpare = true;
};

} // namespace vexalo
