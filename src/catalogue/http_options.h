#pragma once

#include "catalogue/tls_trust.h"

#include <QStringList>

#include <chrono>

namespace vexalo {

// What every request of one content server shares.
struct HttpOptions
{
    static constexpr std::chrono::milliseconds kStallLimit{30000};
    static constexpr qint64 kLowSpeedLimit = 1024;
    static constexpr std::chrono::milliseconds kLowSpeedWindow{30000};

    TlsTrust trust = TlsTrust::process();
    // A request that receives nothing for this long fails.
    std::chrono::milliseconds stallLimit = kStallLimit;
    // A request that receives fewer than lowSpeedLimit bytes a second, on
    // average over the last lowSpeedWindow, fails: a server that trickles
    // never stalls, yet would never finish. 0: no such limit.
    qint64 lowSpeedLimit = kLowSpeedLimit;
    std::chrono::milliseconds lowSpeedWindow = kLowSpeedWindow;
    // Names pinned to addresses, tried in the order given, in the form
    // "host:port:address[,address…]" (IPv6 addresses in brackets); empty:
    // names resolve as usual.
    QStringList pinnedAddresses;
};

} // namespace vexalo
