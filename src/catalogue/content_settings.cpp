/*
 * Builds the settings in layers: the build's macros give the defaults, then two environment
 * variables may each replace their own part. Both layers go through the same two parsers, and a
 * refused override leaves the earlier value untouched. The request URLs are made by appending a
 * path to the base, which is why its form is checked so strictly.
 */
#include "catalogue/content_settings.h"

#include <QHostAddress>

#include <cstdio>

#ifndef VEXALO_DEFAULT_CONTENT_BASE_URL
#error "VEXALO_DEFAULT_CONTENT_BASE_URL must be defined by the build"
#endif
#ifndef VEXALO_DEFAULT_PROBE_HOST
#error "VEXALO_DEFAULT_PROBE_HOST must be defined by the build"
#endif

namespace vexalo {

void reportRefusedSetting(const char *variable, const QString &value, const char *why)
{
    std::fprintf(stderr, "%s ignoré (%s) : %s\n", variable, why, value.toLocal8Bit().constData());
}

QString normalisedBaseUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || url.hasQuery()
        || url.hasFragment())
        return {};
    QString normalised = url.toString();
    while (normalised.endsWith(u'/'))
        normalised.chop(1);
    return normalised;
}

bool parseProbeTarget(const QString &text, QString *host, quint16 *port)
{
    const QString target = text.trimmed();
    QString address = target;
    QString portText;
    if (target.startsWith(u'[')) { // "[v6]" or "[v6]:port"
        const qsizetype close = target.indexOf(u']');
        if (close < 0)
            return false;
        // For "[::1]:5353", close is 4, the address "::1" and the rest ":5353".
        address = target.mid(1, close - 1);
        const QString rest = target.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return false;
            portText = rest.mid(1);
        }
    } else if (target.count(u':') == 1) { // "a.b.c.d:port"
        // Only a single colon marks a port: a bare IPv6 address such as "::1" has more, and stays
        // whole with the default port.
        address = target.section(u':', 0, 0);
        portText = target.section(u':', 1);
    }
    quint16 parsedPort = 53;
    if (!portText.isNull()) {
        bool ok = false;
        const uint value = portText.toUInt(&ok);
        // The range is checked before the cast, which would wrap: 65589 would become port 53.
        if (!ok || value == 0 || value > 65535)
            return false;
        parsedPort = quint16(value);
    }
    // Only numeric addresses pass, with no name lookup. This is the last check before the outputs
    // are written, so a refusal leaves the caller's defaults in place.
    if (QHostAddress(address).isNull())
        return false;
    *host = address;
    *port = parsedPort;
    return true;
}

ContentSettings ContentSettings::builtIn()
{
    ContentSettings settings;
    settings.contentBaseUrl = normalisedBaseUrl(QStringLiteral(VEXALO_DEFAULT_CONTENT_BASE_URL));
    parseProbeTarget(QStringLiteral(VEXALO_DEFAULT_PROBE_HOST), &settings.probeHost, &settings.probePort);
    return settings;
}

ContentSettings ContentSettings::fromEnvironment()
{
    ContentSettings settings = builtIn();
    // A variable that is set but empty counts as an override: it is refused and reported.
    if (qEnvironmentVariableIsSet("VEXALO_CONTENT_BASE_URL")) {
        const QString value = qEnvironmentVariable("VEXALO_CONTENT_BASE_URL");
        const QString url = normalisedBaseUrl(value);
        if (url.isEmpty())
            reportRefusedSetting("VEXALO_CONTENT_BASE_URL", value, "une URL https absolue est attendue");
        else
            settings.contentBaseUrl = url;
    }
    if (qEnvironmentVariableIsSet("VEXALO_PROBE_HOST")) {
        const QString value = qEnvironmentVariable("VEXALO_PROBE_HOST");
        if (!parseProbeTarget(value, &settings.probeHost, &settings.probePort))
            reportRefusedSetting("VEXALO_PROBE_HOST", value, "une adresse IP, avec ou sans port, est attendue");
    }
    return settings;
}

const ContentSettings &ContentSettings::process()
{
    // Initialised once even when threads race for it; later changes to the environment go unseen.
    static const ContentSettings settings = fromEnvironment();
    return settings;
}

QUrl ContentSettings::manifestUrl() const
{
    return QUrl(contentBaseUrl + QStringLiteral("/update.json"));
}

QUrl ContentSettings::packageUrl(int number) const
{
    // The number is not padded: 7 gives "/k7.zip".
    return QUrl(contentBaseUrl + QStringLiteral("/k%1.zip").arg(number));
}

} // namespace vexalo
