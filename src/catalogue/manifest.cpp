/*
 * Reads the version and the package digests out of a JSON manifest. Both readers parse the bytes
 * afresh through one helper, which throws on broken JSON or a top level that is no object; past
 * that point a missing version becomes text and an unfit package entry is skipped. The version
 * text can then go to versionNumber(), which gives an int or the caller's default.
 */
#include "catalogue/manifest.h"

#include <nlohmann/json.hpp>

namespace vexalo {

namespace {

// The manifest's top-level object, or ManifestError.
nlohmann::json parsedManifest(const QByteArray &manifestJson)
{
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(manifestJson.cbegin(), manifestJson.cend());
    } catch (const nlohmann::json::exception &error) {
        throw ManifestError(std::string("manifeste illisible : ") + error.what());
    }
    if (!document.is_object())
        throw ManifestError("manifeste illisible : un objet JSON est attendu");
    return document;
}

// "k12.zip" gives 12; anything else 0.
int packageNumberOf(const std::string &name)
{
    // The shortest name that fits is "k1.zip", six characters; testing the length first also keeps
    // size() - 4 from wrapping round in compare().
    if (name.size() < 6 || name.front() != 'k' || name.compare(name.size() - 4, 4, ".zip") != 0)
        return 0;
    const std::string digits = name.substr(1, name.size() - 5);
    // At most nine digits, so even 999999999 fits an int; a leading zero is refused, so "k01.zip"
    // cannot claim the same number as "k1.zip".
    if (digits.empty() || digits.size() > 9 || digits.front() == '0')
        return 0;
    int number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + (c - '0');
    }
    return number;
}

bool isSha256Hex(const std::string &text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

} // namespace

QString manifestVersionText(const QByteArray &manifestJson)
{
    const nlohmann::json document = parsedManifest(manifestJson);
    const auto member = document.find("version");
    if (member == document.end() || member->is_null())
        return QStringLiteral("null");
    if (member->is_string())
        return QString::fromStdString(member->get<std::string>());
    // An array or an object is never turned back into text: its nesting is
    // the sender's to choose, and writing it out would recurse as deep. Its
    // text form only has to read as no number.
    if (member->is_array())
        return QStringLiteral("[…]");
    if (member->is_object())
        return QStringLiteral("{…}");
    // Integers dump as their digits, 7.0 as "7.0", true as "true": only the
    // first reads as a number.
    return QString::fromStdString(member->dump());
}

QHash<int, PackageDigest> manifestPackageDigests(const QByteArray &manifestJson)
{
    const nlohmann::json document = parsedManifest(manifestJson);
    QHash<int, PackageDigest> digests;
    const auto packages = document.find("packages");
    if (packages == document.end() || !packages->is_object())
        return digests;
    for (const auto &[name, entry] : packages->items()) {
        const int number = packageNumberOf(name);
        if (number == 0 || !entry.is_object())
            continue;
        const auto size = entry.find("size");
        const auto sha256 = entry.find("sha256");
        // A size of 2^63 or more is parsed as unsigned and turns negative in get<qint64>(), so the
        // last test drops it too; 7.0 is not an integer here.
        if (size == entry.end() || !size->is_number_integer() || size->get<qint64>() < 0)
            continue;
        if (sha256 == entry.end() || !sha256->is_string() || !isSha256Hex(sha256->get<std::string>()))
            continue;
        digests.insert(number, PackageDigest{size->get<qint64>(),
                                             QByteArray::fromStdString(sha256->get<std::string>()).toLower()});
    }
    return digests;
}

int versionNumber(const QString &text, int defaultValue)
{
    QString digits = text.trimmed();
    if (digits.startsWith(u'+'))
        digits.remove(0, 1);
    // Only one plus sign is dropped: "+5" gives 5, while "++5" gives the default.
    if (digits.isEmpty() || digits.startsWith(u'+'))
        return defaultValue;
    for (qsizetype i = digits.startsWith(u'-') ? 1 : 0; i < digits.size(); ++i) {
        // isDigit() also accepts the digits of other scripts, which lie above '9' in Unicode; the
        // second test leaves only ASCII ones.
        if (!digits.at(i).isDigit() || digits.at(i).unicode() > '9')
            return defaultValue;
    }
    bool ok = false;
    const int value = digits.toInt(&ok, 10);
    // toInt() fails on a lone "-" and on values outside int, such as 2147483648; both give the
    // default.
    return ok ? value : defaultValue;
}

} // namespace vexalo
