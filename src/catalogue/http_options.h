#pragma once

#include "catalogue/tls_trust.h"

#include <QStringList>

#include <chrono>

namespace vexalo {

// What every request of one content server shares.
struct HttpOptions
{
    static constexpr std::chrono::milliseconds kStallLimit{30000};

    TlsTrust trust = TlsTrust::process();
    // A request that receives nothing for this long fails.
    std::chrono::milliseconds stallLimit = kStallLimit;
    // Names pinned to addresses, tried in the order given, in the form
    // "host:port:address[,address…]" (IPv6 addresses in brackets); empty:
    // names resolve as usual.
    QStringList pinnedAddresses;
};

} // namespace vexalo
