/*
 * Makes the links' tokens, checks the form of stored ones and compares them with those received.
 */
#include "remote/remote_token.h"

#include <QRandomGenerator>

#include <openssl/crypto.h>

#include <array>

namespace vexalo {

QByteArray RemoteToken::generate()
{
    // Four words of 4 bytes make 16 bytes, which toHex() writes as 32 digits.
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.data()), sizeof(words)).toHex();
}

bool RemoteToken::isWellFormed(const QByteArray &text)
{
    if (text.size() != kTextLength)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool RemoteToken::same(const QByteArray &a, const QByteArray &b)
{
    // The length of a token is no secret.
    if (a.size() != b.size() || a.isEmpty())
        return false;
    // CRYPTO_memcmp needs equal lengths, checked above; an empty token matches nothing.
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace vexalo
