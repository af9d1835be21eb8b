#include "remote/lan_address.h"

#include <QNetworkInterface>

namespace vexalo {

QHostAddress lanAddress()
{
    const QByteArray named = qgetenv("VEXALO_REMOTE_ADDRESS");
    if (!named.isEmpty()) {
        const QHostAddress address(QString::fromLatin1(named));
        return address.protocol() == QAbstractSocket::IPv4Protocol ? address : QHostAddress();
    }
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
                return address;
        }
    }
    return {};
}

} // namespace vexalo
