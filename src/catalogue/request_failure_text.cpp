#include "catalogue/request_failure_text.h"

namespace vexalo {

namespace {

QString reason(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("serveur introuvable");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("connexion au serveur impossible");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("le serveur ne répond plus");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return QStringLiteral("certificat du serveur refusé");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("échec de la connexion sécurisée");
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("réception interrompue : le serveur a fermé la connexion avant la fin");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return QStringLiteral("connexion interrompue");
    case CURLE_GOT_NOTHING:
        return QStringLiteral("le serveur n'a rien répondu");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("trop de redirections");
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("redirection vers une adresse non sécurisée refusée");
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("adresse du serveur invalide");
    case CURLE_OUT_OF_MEMORY:
        return QStringLiteral("mémoire insuffisante");
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return QStringLiteral("réponse du serveur incorrecte");
    default:
        return QStringLiteral("erreur réseau");
    }
}

} // namespace

QString requestFailureText(const QString &url, CURLcode code, const char *detail)
{
    QString text = QStringLiteral("Échec de la requête %1 : %2").arg(url, reason(code));
    const QString explanation = QString::fromUtf8(detail ? detail : "").trimmed();
    text += QStringLiteral(" (%1)").arg(explanation.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code))
                                                              : explanation);
    return text;
}

namespace {

QString duration(qint64 ms)
{
    return ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
}

QString amount(qint64 bytes)
{
    return bytes % 1024 == 0 ? QStringLiteral("%1 Kio").arg(bytes / 1024) : QStringLiteral("%1 octets").arg(bytes);
}

} // namespace

QString stalledRequestText(const QString &url, qint64 limitMs)
{
    return QStringLiteral("Échec de la requête %1 : le serveur n'a rien envoyé depuis %2").arg(url, duration(limitMs));
}

QString slowRequestText(const QString &url, qint64 bytesPerSecond, qint64 windowMs)
{
    return QStringLiteral("Échec de la requête %1 : le serveur envoie trop lentement (moins de %2/s pendant %3)")
        .arg(url, amount(bytesPerSecond), duration(windowMs));
}

QString redirectRefusedText(const QString &url, const QString &target)
{
    const bool secure = target.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    return QStringLiteral("Échec de la requête %1 : redirection vers %2 refusée (%3)")
        .arg(url, secure ? QStringLiteral("un autre serveur") : QStringLiteral("une adresse non sécurisée"),
             target);
}

QString oversizedHeadText(const QString &url)
{
    return QStringLiteral("Échec de la requête %1 : en-têtes de réponse trop longs, réponse refusée").arg(url);
}

} // namespace vexalo
