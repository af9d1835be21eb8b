#pragma once

#include <QtGlobal>

namespace vexalo {

// What the phones' server accepts of each client. The defaults are the
// program's; tests give shorter times.
struct RemoteBounds
{
    // A request's head, and its body (the page sends none).
    qint64 headBytes = 8 * 1024;
    qint64 bodyBytes = 16 * 1024;
    // One message of the page, and one frame of it.
    qint64 messageBytes = 16 * 1024;
    // Connections at once, in all and from one address.
    int connections = 64;
    int connectionsPerClient = 12;
    // Messages a client may send: so many a second, with a burst of so many.
    double actionsPerSecond = 8;
    double actionBurst = 20;
    // Milliseconds: for a whole request to arrive, for an answer to be taken,
    // and without a message from an open page (the page speaks every 20 s).
    int requestMs = 10'000;
    int answerMs = 30'000;
    int idleMs = 60'000;
};

} // namespace vexalo
