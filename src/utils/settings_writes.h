#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vexalo {

// How the settings file's writes go, for the whole program: the French line
// of the last one that failed ("Les réglages n'ont pas pu être enregistrés :
// …"), until a later one has put everything in the file. The side bar shows
// it beside the favourites' own.
class SettingsWrites : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString problemText READ problemText NOTIFY problemTextChanged)

public:
    // Lives as long as the application object.
    static SettingsWrites *instance();
    static SettingsWrites *create(QQmlEngine *, QJSEngine *);

    QString problemText() const { return m_problemText; }
    // A write ended: failure is its French line, empty when it went through.
    void noteWrite(const QString &failure);

signals:
    void problemTextChanged();

private:
    // Not made by QML (which would make one of its own): instance() only.
    explicit SettingsWrites(QObject *parent) : QObject(parent) {}
    QString m_problemText;
};

} // namespace vexalo
