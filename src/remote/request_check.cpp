/*
 * Judges a request from its facts alone, in a fixed order: host, origin, path, token, then method
 * and file. Until the token is recognised each failure gives the same 403, with no role or file.
 */
#include "remote/request_check.h"

#include "remote/remote_token.h"

#include <QList>

namespace vexalo {

namespace {

constexpr char kPrefix[] = "/p/";

} // namespace

// m_origin is built from the member, as the parameter has been moved from; m_hostPort must stay
// declared before it.
RequestCheck::RequestCheck(QByteArray hostPort, QByteArray guestToken, QByteArray hostToken)
    : m_hostPort(std::move(hostPort)),
      m_origin("http://" + m_hostPort),
      m_guestToken(std::move(guestToken)),
      m_hostToken(std::move(hostToken))
{
}

RemoteRole RequestCheck::roleOf(const QByteArray &token) const
{
    // Both are compared whatever the first gives, so the time says nothing.
    const bool guest = RemoteToken::same(token, m_guestToken);
    const bool host = RemoteToken::same(token, m_hostToken);
    if (host)
        return RemoteRole::Host;
    return guest ? RemoteRole::Guest : RemoteRole::None;
}

RequestVerdict RequestCheck::judge(const RequestFacts &facts) const
{
    RequestVerdict verdict;
    verdict.status = 403;
    // Another name for this address is how a page elsewhere reaches it
    // through the phone's browser.
    if (facts.host.compare(m_hostPort, Qt::CaseInsensitive) != 0)
        return verdict;
    // An upgrade without an Origin is refused, since empty text never equals m_origin.
    if (facts.upgradeToWebSocket || !facts.origin.isEmpty()) {
        if (facts.origin.compare(m_origin, Qt::CaseInsensitive) != 0)
            return verdict;
    }
    if (!facts.target.startsWith(kPrefix))
        return verdict;
    // sizeof counts the closing zero, so 4 - 1 skips the three characters of "/p/".
    const QByteArray rest = facts.target.mid(int(sizeof(kPrefix)) - 1);
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0)
        return verdict;
    const RemoteRole role = roleOf(rest.left(slash));
    if (role == RemoteRole::None)
        return verdict;

    QByteArray file = rest.mid(slash + 1);
    if (const qsizetype query = file.indexOf('?'); query >= 0)
        file.truncate(query);
    verdict.role = role;
    verdict.file = file;
    if (facts.method != "GET") {
        verdict.status = 405;
        return verdict;
    }
    // "ws" and an upgrade go together: an upgrade to another file gets 404, a plain GET of "ws"
    // 400.
    if (facts.upgradeToWebSocket != (file == "ws")) {
        verdict.status = facts.upgradeToWebSocket ? 404 : 400;
        return verdict;
    }
    verdict.status = 0;
    return verdict;
}

} // namespace vexalo
