#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

namespace vexalo {

// The modules of a QR code (libqrencode, error correction M), row by row.
class QrCode
{
public:
    static QrCode encode(const QByteArray &text);

    bool isEmpty() const { return m_width == 0; }
    int width() const { return m_width; }
    bool dark(int x, int y) const { return m_modules[y * m_width + x]; }
    // Black on white, each module `scale` pixels, with the quiet zone of 4
    // modules around it.
    QImage image(int scale) const;

    static constexpr int kQuietZone = 4;

private:
    int m_width = 0;
    QList<bool> m_modules;
};

} // namespace vexalo
