#include "remote/qr_code.h"

#include <qrencode.h>

#include <QPainter>

namespace vexalo {

QrCode QrCode::encode(const QByteArray &text)
{
    QrCode code;
    QRcode *encoded = QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_M);
    if (!encoded)
        return code;
    code.m_width = encoded->width;
    code.m_modules.resize(qsizetype(encoded->width) * encoded->width);
    for (qsizetype i = 0; i < code.m_modules.size(); ++i)
        code.m_modules[i] = (encoded->data[i] & 1) != 0;
    QRcode_free(encoded);
    return code;
}

QImage QrCode::image(int scale) const
{
    const int side = (m_width + 2 * kQuietZone) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < m_width; ++y) {
        for (int x = 0; x < m_width; ++x) {
            if (dark(x, y))
                painter.fillRect((x + kQuietZone) * scale, (y + kQuietZone) * scale, scale, scale, Qt::black);
        }
    }
    return image;
}

} // namespace vexalo
