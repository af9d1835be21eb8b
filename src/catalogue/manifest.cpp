#include "catalogue/manifest.h"

#include <nlohmann/json.hpp>

namespace vexalo {

QString manifestVersionText(const QByteArray &manifestJson)
{
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(manifestJson.cbegin(), manifestJson.cend());
    } catch (const nlohmann::json::exception &error) {
        throw ManifestError(std::string("manifeste illisible : ") + error.what());
    }
    if (!document.is_object())
        throw ManifestError("manifeste illisible : un objet JSON est attendu");

    const auto member = document.find("version");
    if (member == document.end() || member->is_null())
        return QStringLiteral("null");
    if (member->is_string())
        return QString::fromStdString(member->get<std::string>());
    // Integers dump as their digits, 7.0 as "7.0", true as "true", arrays and
    // objects as their JSON text: none of the last three reads as a number.
    return QString::fromStdString(member->dump());
}

QHash<int, PackageDigest> manifestPackageDigests(const QByteArray &manifestJson)
{
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(manifestJson.cbegin(), manifestJson.cend());
    } catch (const nlohmann::json::exception &error) {
        throw ManifestError(std::string("manifeste illisible : ") + error.what());
    }
    if (!document.is_object())
        throw ManifestError("manifeste illisible : un objet JSON est attendu");

    QHash<int, PackageDigest> digests;
    const auto packages = document.find("packages");
    if (packages == document.end() || !packages->is_object())
        return digests;
    for (auto entry = packages->begin(); entry != packages->end(); ++entry) {
        const QString name = QString::fromStdString(entry.key());
        if (!name.startsWith(u'k') || !name.endsWith(QStringLiteral(".zip")) || !entry->is_object())
            continue;
        const int number = versionNumber(name.mid(1, name.size() - 5), 0);
        const auto size = entry->find("size");
        const auto sha256 = entry->find("sha256");
        if (number < 1 || size == entry->end() || !size->is_number_integer() || sha256 == entry->end()
            || !sha256->is_string())
            continue;
        digests.insert(number, {size->get<qint64>(), QByteArray::fromStdString(sha256->get<std::string>())});
    }
    return digests;
}

int versionNumber(const QString &text, int defaultValue)
{
    QString digits = text.trimmed();
    if (digits.startsWith(u'+'))
        digits.remove(0, 1);
    if (digits.isEmpty() || digits.startsWith(u'+'))
        return defaultValue;
    for (qsizetype i = digits.startsWith(u'-') ? 1 : 0; i < digits.size(); ++i) {
        if (!digits.at(i).isDigit() || digits.at(i).unicode() > '9')
            return defaultValue;
    }
    bool ok = false;
    const int value = digits.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

} // namespace vexalo
