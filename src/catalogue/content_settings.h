#pragma once

#include <QString>
#include <QUrl>

namespace vexalo {

// Where the catalogue lives and what the connectivity probe must reach.
// Built in; VEXALO_CONTENT_BASE_URL and VEXALO_PROBE_HOST override them at run
// time (a refused override is reported on standard error and the built-in
// value stays).
struct ContentSettings
{
    QString contentBaseUrl; // absolute https URL, no trailing "/"
    QString probeHost;      // numeric address
    quint16 probePort = 53;

    static ContentSettings builtIn();
    static ContentSettings fromEnvironment();

    QUrl manifestUrl() const;
    QUrl packageUrl(int number) const;
};

// Valid base URL: absolute, https, with a host; the trailing "/" is dropped.
// Returns an empty string when refused.
QString normalisedBaseUrl(const QString &text);

// Parses "address" or "address:port" ("[v6]:port" for IPv6). False when refused.
bool parseProbeTarget(const QString &text, QString *host, quint16 *port);

// Trusts the CA certificates of the PEM file named by VEXALO_EXTRA_CA_CERTS,
// in addition to the system's. Certificate checks stay on.
void trustExtraCertificatesFromEnvironment();

} // namespace vexalo
