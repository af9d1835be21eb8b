#pragma once

#include "remote/qr_code.h"

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

// A QR code of a text, drawn in whole pixels per module (crisp at any size)
// with its quiet zone, black on white, centred in the item.
class QrCodeItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(QrCode)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void paint(QPainter *painter) override;

signals:
    void textChanged();

private:
    QString m_text;
    QrCode m_code;
};

} // namespace vexalo
