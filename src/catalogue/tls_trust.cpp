#include "catalogue/tls_trust.h"

#include "catalogue/content_settings.h"

#include <QSslCertificate>

#include <mutex>

namespace vexalo {

namespace {

struct ProcessTrust
{
    std::mutex mutex;
    TlsTrust trust = TlsTrust::fromEnvironment();
};

ProcessTrust &processTrust()
{
    static ProcessTrust instance;
    return instance;
}

} // namespace

QByteArray readPemCertificates(const QString &path)
{
    QByteArray pem;
    for (const QSslCertificate &certificate : QSslCertificate::fromPath(path, QSsl::Pem))
        pem += certificate.toPem();
    return pem;
}

TlsTrust TlsTrust::fromEnvironment()
{
    TlsTrust trust;
    if (qEnvironmentVariableIsSet("VEXALO_EXTRA_CA_CERTS")) {
        const QString path = qEnvironmentVariable("VEXALO_EXTRA_CA_CERTS");
        trust.extraPem = readPemCertificates(path);
        if (trust.extraPem.isEmpty())
            reportRefusedSetting("VEXALO_EXTRA_CA_CERTS", path, "aucun certificat PEM lisible");
    }
    return trust;
}

TlsTrust TlsTrust::process()
{
    ProcessTrust &shared = processTrust();
    const std::lock_guard lock(shared.mutex);
    return shared.trust;
}

bool trustExtraCertificates(const QString &pemPath)
{
    const QByteArray pem = readPemCertificates(pemPath);
    if (pem.isEmpty())
        return false;
    ProcessTrust &shared = processTrust();
    const std::lock_guard lock(shared.mutex);
    if (!shared.trust.extraPem.contains(pem))
        shared.trust.extraPem += pem;
    return true;
}

} // namespace vexalo
