#pragma once

#include <QByteArray>

namespace vexalo {

// A fixed answer of the phones' server without a body: the status, and that
// the connection ends. Shown as a page, it runs nothing and sits in no frame;
// it is kept nowhere.
QByteArray refusal(int status);

} // namespace vexalo
