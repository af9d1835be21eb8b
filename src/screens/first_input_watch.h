#pragma once

#include <QObject>

namespace vexalo {

// Says once when the user first acts anywhere in the program: a key, a click,
// the pointer moved over a window, the wheel or a touch. Then it stops
// looking at events.
class FirstInputWatch : public QObject
{
    Q_OBJECT
public:
    explicit FirstInputWatch(QObject *parent = nullptr);

signals:
    void firstInput();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_seen = false;
};

} // namespace vexalo
