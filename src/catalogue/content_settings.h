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
    // Reads the overrides now; each refusal is reported.
    static ContentSettings fromEnvironment();
    // fromEnvironment() read once per process, on first use.
    static const ContentSettings &process();

    QUrl manifestUrl() const;
    QUrl packageUrl(int number) const;
};

// Valid base URL: absolute, https, with a host; the trailing "/" is dropped.
// Returns an empty string when refused.
QString normalisedBaseUrl(const QString &text);

// Parses "address" or "address:port" ("[v6]:port" for IPv6). False when refused.
bool parseProbeTarget(const QString &text, QString *host, quint16 *port);

// Reports an override that is refused, on standard error.
void reportRefusedSetting(const char *variable, const QString &value, const char *why);

} // namespace vexalo
