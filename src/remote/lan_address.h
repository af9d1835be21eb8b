#pragma once

#include <QHostAddress>

namespace vexalo {

// The address the phones are given: VEXALO_REMOTE_ADDRESS when set (tests
// and benches name loopback there), else the first IPv4 address, not
// loopback, of an interface that is up and running. Null when there is none.
QHostAddress lanAddress();

} // namespace vexalo
