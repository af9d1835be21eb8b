#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace vexalo {

// One player per library: the program started first holds a lock named
// after the library folder and listens on a local socket of the same name; a
// program started later (the icon clicked twice) asks it to come forward and
// ends, so that two windows never fill one folder at once.
//
// The lock decides who is first even when both start in the same instant; the
// socket only carries the request. A lock or socket left by a program that
// was killed is taken over.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // key: what tells libraries apart, such as the library folder's path.
    explicit SingleInstance(const QString &key, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the first place, or, when another program holds it, asks that
    // one to come forward. True when this program is the first and should
    // run; false when it should end. Runs at start-up, before any window.
    bool claim();

signals:
    // A later program asked this one to come forward.
    void raiseRequested();

private:
    void listen();

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace vexalo
