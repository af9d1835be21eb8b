#pragma once

#include <QByteArray>

namespace vexalo {

// Who a valid link belongs to.
enum class RemoteRole { None, Guest, Host };

// What a request asks for, as its head says.
struct RequestFacts
{
    QByteArray method;
    // The request target: "/p/<token>/<file>".
    QByteArray target;
    QByteArray host;
    // Empty when the head has none.
    QByteArray origin;
    bool upgradeToWebSocket = false;
};

// What the server does with it: the status to answer when refused (0 when
// accepted), the link's role and the file asked for ("" for the page).
struct RequestVerdict
{
    int status = 0;
    RemoteRole role = RemoteRole::None;
    QByteArray file;
};

// The rules every request meets before anything answers it: the Host is the
// address shown to the phones, the Origin (when there is one, and always for
// the WebSocket) is the page's own, and the path carries a token of the
// guest's or the host's link.
class RequestCheck
{
public:
    // hostPort is "address:port" as the links show it.
    RequestCheck(QByteArray hostPort, QByteArray guestToken, QByteArray hostToken);

    RequestVerdict judge(const RequestFacts &facts) const;
    // The role a token gives; None for any other text.
    RemoteRole roleOf(const QByteArray &token) const;

private:
    QByteArray m_hostPort;
    QByteArray m_origin;
    QByteArray m_guestToken;
    QByteArray m_hostToken;
};

} // namespace vexalo
