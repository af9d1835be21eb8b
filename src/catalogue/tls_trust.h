#pragma once

#include <QByteArray>
#include <QString>

namespace vexalo {

// The certificates that the catalogue's HTTPS requests trust: the system's
// store, plus the CA certificates of extra PEM files (VEXALO_EXTRA_CA_CERTS,
// for a private origin), which add to the store and never replace it.
// Certificate verification is always on.
struct TlsTrust
{
    // The system's store: a folder of hashed certificates, or else a bundle
    // file. Both empty: the store the TLS library was built with.
    QString systemFolder;
    QString systemBundle;
    // The extra CA certificates, as PEM text; empty: the system's alone.
    QByteArray extraPem;

    // The system's store plus the file named by VEXALO_EXTRA_CA_CERTS, read
    // now; a file without a readable certificate is reported and ignored.
    static TlsTrust fromEnvironment();
    // fromEnvironment() read once per process, plus what
    // trustExtraCertificates() added since. Safe from any thread.
    static TlsTrust process();
};

// The CA certificates of a PEM file, as PEM text; empty when it holds none.
QByteArray readPemCertificates(const QString &path);

// Adds the CA certificates of a PEM file to the process's trust. False when
// the file holds no readable certificate.
bool trustExtraCertificates(const QString &pemPath);

} // namespace vexalo
