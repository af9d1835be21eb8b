#pragma once

#include <QByteArray>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace vexalo {

// Sets up Qt Quick's scene graph for the video: call before the application
// object is created.
inline void prepareVideoScene()
{
    // The video item draws through OpenGL: the scene graph must use it too.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // Qt Quick packs small images into one texture atlas, by default as large
    // as the window rounded up to powers of two: 2048×1024 pixels (8 MiB) for
    // a 1280×760 window, 4096×4096 (64 MiB) full screen on a 4K display. The
    // player shows a few icons and one small logo: 512×512 (1 MiB) holds them,
    // and a larger image gets a texture of its own.
    for (const char *name : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"}) {
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, QByteArrayLiteral("512"));
    }
}

} // namespace vexalo
