#pragma once

class QTcpSocket;

namespace vexalo {

// Ends the one answer of a connection, written to socket: once all of it has
// left, the sending side is closed, and what the client still sends is read
// and dropped (a megabyte at most, then the connection is reset) until it
// closes in turn; the socket then goes. A connection closed with bytes
// unread would be reset, and the answer lost with it. The caller bounds the
// time this may take.
void endAnswer(QTcpSocket *socket);

} // namespace vexalo
