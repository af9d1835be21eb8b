#pragma once

#include <QByteArray>

namespace vexalo {

// A secret that a phone's link carries: 128 bits from the system's random
// source, written as 32 lower-case hexadecimal digits.
class RemoteToken
{
public:
    static constexpr int kTextLength = 32;

    static QByteArray generate();
    // Whether the text has a token's form (length and digits).
    static bool isWellFormed(const QByteArray &text);
    // Compares in a time that does not depend on where the two differ.
    static bool same(const QByteArray &a, const QByteArray &b);
};

} // namespace vexalo
