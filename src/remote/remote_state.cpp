/*
 * Keeps the remote's switch, links and error text in step with the stored settings and the server.
 * Work begins only when both the settings are loaded and a party is given: whichever comes last
 * reaches settingsLoaded(), which fixes the tokens, hands them to the server and starts it if the
 * switch is on. Later changes come through setEnabled() and newCode(). The links, the problem and
 * the listening state share one signal, so start() and stop() update the server and texts before
 * emitting it.
 */
#include "remote/remote_state.h"

#include "party/party_queue.h"
#include "remote/lan_address.h"
#include "remote/remote_server.h"
#include "remote/remote_bounds.h"
#include "remote/remote_token.h"
#include "utils/settings_store.h"

namespace vexalo {

namespace {

const QString kEnabledKey = QStringLiteral("remote/enabled");
const QString kGuestTokenKey = QStringLiteral("remote/guestToken");
const QString kHostTokenKey = QStringLiteral("remote/hostToken");
const QString kPortKey = QStringLiteral("remote/port");

// The port asked for: the environment's, else the one remembered, else the default.
quint16 wantedPort(const SettingsStore &store, bool *fromEnvironment)
{
    // A variable that is unset or not a number leaves ok false. 0 is accepted here but not from
    // the store: a stored 0 or 70000 gives 8765, while 70000 in the environment falls back to the
    // stored port.
    bool ok = false;
    const int named = qEnvironmentVariableIntValue("VEXALO_REMOTE_PORT", &ok);
    *fromEnvironment = ok && named >= 0 && named <= 65535;
    if (*fromEnvironment)
        return quint16(named);
    const int stored = store.value(kPortKey, RemoteState::kDefaultPort).toInt();
    return stored > 0 && stored <= 65535 ? quint16(stored) : RemoteState::kDefaultPort;
}

} // namespace

RemoteState::RemoteState(QObject *parent) : QObject(parent), m_store(new SettingsStore(this))
{
    connect(m_store, &SettingsStore::loaded, this, &RemoteState::settingsLoaded);
}

RemoteState::~RemoteState() = default;

PartyQueue *RemoteState::party() const
{
    return m_party;
}

QObject *RemoteState::partyObject() const
{
    return m_party;
}

void RemoteState::setParty(QObject *object)
{
    // The cast gives null for a null object or one of another type, and such a call changes
    // nothing. Once a server exists, a later party is ignored too.
    auto *party = qobject_cast<PartyQueue *>(object);
    if (m_server || !party)
        return;
    m_party = party;
    m_server = new RemoteServer(party, RemoteBounds(), this);
    connect(m_server, &RemoteServer::sessionCountChanged, this, &RemoteState::phonesChanged);
    emit partyChanged();
    if (m_store->isLoaded())
        settingsLoaded();
}

void RemoteState::settingsLoaded()
{
    // Reached from the loaded signal and from setParty(), in either order. The call that comes
    // before the server exists does nothing, and one made while it listens must not restart it.
    if (!m_server || m_server->isListening())
        return; // once there is a player to serve
    m_guestToken = m_store->value(kGuestTokenKey).toByteArray();
    m_hostToken = m_store->value(kHostTokenKey).toByteArray();
    // One bad token replaces both. Equal tokens count as bad, because RequestCheck tests the
    // host's first and guests would get the host's role.
    if (!RemoteToken::isWellFormed(m_guestToken) || !RemoteToken::isWellFormed(m_hostToken)
        || m_guestToken == m_hostToken) {
        m_guestToken = RemoteToken::generate();
        m_hostToken = RemoteToken::generate();
        m_store->setValue(kGuestTokenKey, m_guestToken);
        m_store->setValue(kHostTokenKey, m_hostToken);
    }
    m_server->setTokens(m_guestToken, m_hostToken);
    const bool on = m_store->value(kEnabledKey, false).toBool();
    if (on != m_enabled) {
        m_enabled = on;
        emit enabledChanged();
    }
    // Started before ready is announced, so whoever reacts to readyChanged already finds the links
    // or the problem.
    if (m_enabled)
        start();
    m_ready = true;
    emit readyChanged();
}

void RemoteState::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    m_store->setValue(kEnabledKey, on);
    emit enabledChanged();
    if (!m_store->isLoaded() || !m_server)
        return; // started once the tokens are read and the player is there
    if (on)
        start();
    else
        stop();
}

void RemoteState::start()
{
    const QHostAddress address = lanAddress();
    if (address.isNull()) {
        // The switch stays on here. setEnabled() ignores an unchanged value, so only turning it
        // off and on again leads back to this method, as the message asks.
        m_server->stop();
        m_guestUrl.clear();
        m_hostUrl.clear();
        setProblem(QStringLiteral("Aucun réseau local trouvé : reliez l'ordinateur au Wi-Fi ou au réseau de la box, "
                                  "puis coupez et rallumez la télécommande."));
        return;
    }
    bool fromEnvironment = false;
    const quint16 port = wantedPort(*m_store, &fromEnvironment);
    auto started = m_server->start(address, port);
    // The port remembered is taken by another program: any free one, remembered in turn.
    if (std::holds_alternative<QString>(started) && !fromEnvironment && port != 0)
        started = m_server->start(address, 0);
    // A port named by the environment is not replaced by another, so its failure ends here.
    if (const QString *error = std::get_if<QString>(&started)) {
        m_guestUrl.clear();
        m_hostUrl.clear();
        setProblem(*error);
        return;
    }
    // The port really obtained is stored, so links keep working on the next run. One from the
    // environment is not, which leaves the remembered port untouched.
    if (!fromEnvironment)
        m_store->setValue(kPortKey, std::get<quint16>(started));
    // hostPort() is read after the server has started, since the port may differ from the one
    // asked for. The slash after the token is required: RequestCheck refuses a path without it.
    const QString base = QStringLiteral("http://%1/p/").arg(QString::fromLatin1(m_server->hostPort()));
    m_guestUrl = base + QString::fromLatin1(m_guestToken) + u'/';
    m_hostUrl = base + QString::fromLatin1(m_hostToken) + u'/';
    m_problem.clear();
    emit linksChanged();
}

void RemoteState::stop()
{
    if (m_server)
        m_server->stop();
    m_guestUrl.clear();
    m_hostUrl.clear();
    m_problem.clear();
    emit linksChanged();
}

void RemoteState::newCode()
{
    // Drawn again until the two differ, so that each link keeps its own role.
    do {
        m_guestToken = RemoteToken::generate();
        m_hostToken = RemoteToken::generate();
    } while (m_guestToken == m_hostToken);
    m_store->setValue(kGuestTokenKey, m_guestToken);
    m_store->setValue(kHostTokenKey, m_hostToken);
    if (!m_server)
        return;
    m_server->setTokens(m_guestToken, m_hostToken);
    // The server keeps its address and port, so only the token part of the links changes. When it
    // is not listening the links stay as they are, and start() builds them later from the new
    // tokens.
    if (m_server->isListening()) {
        const QString base = QStringLiteral("http://%1/p/").arg(QString::fromLatin1(m_server->hostPort()));
        m_guestUrl = base + QString::fromLatin1(m_guestToken) + u'/';
        m_hostUrl = base + QString::fromLatin1(m_hostToken) + u'/';
        emit linksChanged();
    }
}

bool RemoteState::listening() const
{
    return m_server && m_server->isListening();
}

int RemoteState::phones() const
{
    return m_server ? m_server->sessionCount() : 0;
}

void RemoteState::setProblem(const QString &problem)
{
    m_problem = problem;
    emit linksChanged();
}

} // namespace vexalo
