#include "remote/qr_code_item.h"

#include <QPainter>

#include <algorithm>

namespace vexalo {

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCodeItem::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_code = text.isEmpty() ? QrCode() : QrCode::encode(text.toUtf8());
    update();
    emit textChanged();
}

void QrCodeItem::paint(QPainter *painter)
{
    if (m_code.isEmpty())
        return;
    const int modules = m_code.width() + 2 * QrCode::kQuietZone;
    const int side = int(std::min(width(), height()));
    const int scale = std::max(1, side / modules);
    const int drawn = modules * scale;
    const int left = (int(width()) - drawn) / 2;
    const int top = (int(height()) - drawn) / 2;
    painter->fillRect(left, top, drawn, drawn, Qt::white);
    for (int y = 0; y < m_code.width(); ++y) {
        for (int x = 0; x < m_code.width(); ++x) {
            if (m_code.dark(x, y))
                painter->fillRect(left + (x + QrCode::kQuietZone) * scale, top + (y + QrCode::kQuietZone) * scale,
                                  scale, scale, Qt::black);
        }
    }
}

} // namespace vexalo
