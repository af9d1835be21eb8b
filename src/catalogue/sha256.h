#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace vexalo {

// SHA-256 computed piece by piece, at the speed of the platform's crypto
// library (several times Qt's own implementation, which would slow a
// download down).
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void reset();
    void add(QByteArrayView data);
    // Lower-case hexadecimal digest of everything added since the last reset.
    QByteArray hexDigest();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace vexalo
