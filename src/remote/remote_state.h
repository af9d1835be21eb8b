#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

class PartyQueue;
class RemoteServer;
class SettingsStore;

// State of the phones' remote: the "Télécommande" section of the settings
// (its switch, the links of the guests and of the host with their QR codes,
// "Nouveau code"). Between songs the video shows the guests' link as well
// (screens/up_next_state.h).
//
// Off until the user turns it on; the choice, the two tokens and the port
// are remembered, so a code once scanned keeps working across runs until
// "Nouveau code". VEXALO_REMOTE_PORT names the port (0: any free one).
class RemoteState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The party's queue and player (the player screen's); given once.
    Q_PROPERTY(QObject *party READ partyObject WRITE setParty NOTIFY partyChanged)
    // The remembered settings have been read (the switch shows them).
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool listening READ listening NOTIFY linksChanged)
    Q_PROPERTY(QString guestUrl READ guestUrl NOTIFY linksChanged)
    Q_PROPERTY(QString hostUrl READ hostUrl NOTIFY linksChanged)
    // Why the phones cannot reach the player now, or empty.
    Q_PROPERTY(QString problem READ problem NOTIFY linksChanged)
    Q_PROPERTY(int phones READ phones NOTIFY phonesChanged)

public:
    explicit RemoteState(QObject *parent = nullptr);
    ~RemoteState() override;

    PartyQueue *party() const;
    QObject *partyObject() const;
    void setParty(QObject *party);

    bool ready() const { return m_ready; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    bool listening() const;
    QString guestUrl() const { return m_guestUrl; }
    QString hostUrl() const { return m_hostUrl; }
    QString problem() const { return m_problem; }
    int phones() const;

    // New tokens for both links: the phones that have the old ones are
    // refused from now on.
    Q_INVOKABLE void newCode();

    static constexpr quint16 kDefaultPort = 8765;

signals:
    void partyChanged();
    void readyChanged();
    void enabledChanged();
    void linksChanged();
    void phonesChanged();

private:
    void settingsLoaded();
    void start();
    void stop();
    void setProblem(const QString &problem);

    QPointer<PartyQueue> m_party;
    SettingsStore *m_store;
    RemoteServer *m_server = nullptr;
    bool m_enabled = false;
    bool m_ready = false;
    QByteArray m_guestToken;
    QByteArray m_hostToken;
    QString m_guestUrl;
    QString m_hostUrl;
    QString m_problem;
};

} // namespace vexalo
