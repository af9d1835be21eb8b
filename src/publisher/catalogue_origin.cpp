/*
 * Reads a folder of numbered packages and its manifest into a CatalogueOrigin, and throws at the
 * first disagreement. readCatalogueOrigin lists the packages by name, takes the version from the
 * manifest and checks that the numbers on disk run from 1 to that version. Only then does it hash
 * the packages, so a gap or a surplus package is reported before any of them is read whole. When
 * the manifest has a "packages" member, the sizes and digests found on disk are compared with it
 * in both directions.
 */
#include "publisher/catalogue_origin.h"

#include "publisher/publish_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace vexalo::publisher {

namespace {

const QString kManifestName = QStringLiteral("update.json");

// k1.zip, k2.zip, … k10.zip: decimal, no leading zero, as clients ask for them.
QMap<int, QFileInfo> packagesOnDisk(const QString &folder)
{
    // At most nine digits, so the number stays within 999999999 and fits an int. Names such as
    // k0.zip or k01.zip do not match and are ignored.
    static const QRegularExpression pattern(QStringLiteral("^k([1-9][0-9]{0,8})\\.zip$"));
    QMap<int, QFileInfo> found;
    // Folders, hidden and system entries are listed as well, so that a folder named k3.zip is seen
    // and can be refused instead of passing for absent.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const auto match = pattern.match(entry.fileName());
        if (match.hasMatch())
            found.insert(match.captured(1).toInt(), entry);
    }
    // The map is sorted by number, so k2.zip comes before k10.zip, and the callers can use
    // firstKey and lastKey as the lowest and highest package.
    return found;
}

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PublishError(QStringLiteral("impossible de lire %1 : %2").arg(QFileInfo(path).fileName(),
                                                                              file.errorString()));
    return file.readAll();
}

int readVersion(const nlohmann::ordered_json &manifest)
{
    const auto version = manifest.find("version");
    if (version == manifest.end())
        throw PublishError(QStringLiteral("update.json n'a pas de membre « version »"));
    // The type is tested first because get would throw a JSON exception on a string. A number
    // written 2.0 is refused too: it is stored as floating point. The upper bound matches the nine
    // digits allowed in package names.
    if (!version->is_number_integer() || version->get<long long>() < 0 || version->get<long long>() > 999999999)
        throw PublishError(QStringLiteral("update.json : « version » doit être un nombre entier positif ou nul "
                                          "(trouvé : %1)")
                               .arg(QString::fromStdString(version->dump())));
    return int(version->get<long long>());
}

// What the manifest's "packages" says of one package; throws when malformed.
std::pair<qint64, QByteArray> listedDigest(const nlohmann::ordered_json &entry, const QString &name)
{
    // The digest is later compared as text with the lower-case output of fileSha256, so upper-case
    // digits could never be equal.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    const auto size = entry.is_object() ? entry.find("size") : entry.end();
    const auto sha = entry.is_object() ? entry.find("sha256") : entry.end();
    // The tests run from left to right: size and sha are dereferenced only once they are known to
    // have been found.
    if (!entry.is_object() || size == entry.end() || sha == entry.end() || !size->is_number_integer()
        || !sha->is_string() || !hex.match(QString::fromStdString(sha->get<std::string>())).hasMatch())
        throw PublishError(QStringLiteral("update.json : l'entrée « %1 » de « packages » doit avoir un « size » "
                                          "entier et un « sha256 » de 64 chiffres hexadécimaux en minuscules")
                               .arg(name));
    return {qint64(size->get<long long>()), QByteArray::fromStdString(sha->get<std::string>())};
}

// Two passes are needed. The first finds packages on disk that the list omits or describes
// differently; the second finds listed names with no package. With k1 and k2 on disk and k1, k2
// and k3 listed, the first pass succeeds and the second refuses k3.zip.
void checkListedPackages(const nlohmann::ordered_json &listed, const QList<OriginPackage> &packages)
{
    if (!listed.is_object())
        throw PublishError(QStringLiteral("update.json : « packages » doit être un objet"));
    for (const OriginPackage &package : packages) {
        const QString name = CatalogueOrigin::packageName(package.number);
        const auto entry = listed.find(name.toStdString());
        if (entry == listed.end())
            throw PublishError(QStringLiteral("update.json : « packages » ne mentionne pas %1").arg(name));
        const auto [size, sha256] = listedDigest(*entry, name);
        if (size != package.size)
            throw PublishError(QStringLiteral("%1 ne correspond pas à update.json : %2 octets sur le disque, %3 "
                                              "annoncés")
                                   .arg(name)
                                   .arg(package.size)
                                   .arg(size));
        if (sha256 != package.sha256)
            throw PublishError(
                QStringLiteral("%1 ne correspond pas à update.json : son SHA-256 est différent").arg(name));
    }
    for (auto it = listed.begin(); it != listed.end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        const bool known = std::any_of(packages.cbegin(), packages.cend(), [&](const OriginPackage &package) {
            return CatalogueOrigin::packageName(package.number) == name;
        });
        if (!known)
            throw PublishError(
                QStringLiteral("update.json : « packages » mentionne %1, qui n'est pas un paquet de la version %2")
                    .arg(name)
                    .arg(packages.size()));
    }
}

} // namespace

QString CatalogueOrigin::manifestPath() const
{
    return folder + u'/' + kManifestName;
}

QString CatalogueOrigin::packagePath(int number) const
{
    return folder + u'/' + packageName(number);
}

QString CatalogueOrigin::packageName(int number)
{
    return QStringLiteral("k%1.zip").arg(number);
}

QString originLockPath(const QString &folder)
{
    // The path is made absolute and cleaned, so "site" and "./site/" give the same lock file.
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + QStringLiteral("/.vexalo-publish.lock");
}

QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PublishError(QStringLiteral("impossible de lire %1 : %2").arg(QFileInfo(path).fileName(),
                                                                              file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the device in pieces up to its end, so a large package need not fit in memory;
    // false means that reading failed.
    if (!hash.addData(&file))
        throw PublishError(QStringLiteral("impossible de lire %1 : %2").arg(QFileInfo(path).fileName(),
                                                                              file.errorString()));
    return hash.result().toHex();
}

CatalogueOrigin readCatalogueOrigin(const QString &folder)
{
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir())
        throw PublishError(QStringLiteral("le dossier d'origine n'existe pas : %1").arg(folder));

    CatalogueOrigin origin;
    origin.folder = QDir::cleanPath(folderInfo.absoluteFilePath());
    const QMap<int, QFileInfo> onDisk = packagesOnDisk(origin.folder);

    // Stays null when there is no update.json. The version is then 0, so the loops below do
    // nothing and the "packages" check is skipped.
    nlohmann::ordered_json manifest;
    const QFileInfo manifestInfo(origin.manifestPath());
    if (!manifestInfo.exists()) {
        if (!onDisk.isEmpty())
            throw PublishError(QStringLiteral("le dossier contient %1 mais pas de update.json")
                                   .arg(CatalogueOrigin::packageName(onDisk.firstKey())));
    } else {
        if (!manifestInfo.isFile())
            throw PublishError(QStringLiteral("update.json n'est pas un fichier"));
        origin.manifest = readWhole(origin.manifestPath());
        try {
            manifest = nlohmann::ordered_json::parse(origin.manifest.cbegin(), origin.manifest.cend());
        } catch (const nlohmann::json::exception &) {
            // The parser's own exception is turned into PublishError, the type the header
            // promises.
            throw PublishError(QStringLiteral("update.json n'est pas un JSON valide"));
        }
        if (!manifest.is_object())
            throw PublishError(QStringLiteral("update.json doit contenir un objet JSON"));
        origin.version = readVersion(manifest);
    }

    for (int number = 1; number <= origin.version; ++number) {
        // value gives an empty QFileInfo for a number that is not in the map, and its exists() is
        // false. With version 3 and only k1.zip and k3.zip on disk, the loop stops at k2.zip.
        const QFileInfo package = onDisk.value(number);
        if (!package.exists())
            throw PublishError(QStringLiteral("update.json annonce la version %1 mais %2 manque")
                                   .arg(origin.version)
                                   .arg(CatalogueOrigin::packageName(number)));
        if (!package.isFile())
            throw PublishError(QStringLiteral("%1 n'est pas un fichier").arg(CatalogueOrigin::packageName(number)));
    }
    // Numbers 1 to version are all present by now, so looking at the highest one is enough:
    // version 2 with k1.zip to k3.zip is refused because of k3.zip.
    if (!onDisk.isEmpty() && onDisk.lastKey() > origin.version)
        throw PublishError(QStringLiteral("%1 est présent mais update.json annonce la version %2 "
                                          "(publication interrompue ?)")
                               .arg(CatalogueOrigin::packageName(onDisk.lastKey()))
                               .arg(origin.version));

    for (int number = 1; number <= origin.version; ++number) {
        const QString path = origin.packagePath(number);
        // Appended in ascending order, so package N sits at index N - 1.
        origin.packages.append({number, path, QFileInfo(path).size(), fileSha256(path)});
    }
    // "packages" is optional: without it the sizes and digests are recorded but compared with
    // nothing.
    const auto listed = manifest.is_object() ? manifest.find("packages") : manifest.end();
    if (manifest.is_object() && listed != manifest.end())
        checkListedPackages(*listed, origin.packages);
    return origin;
}

} // namespace vexalo::publisher
