/*
 * Builds the catalogue's manifest text and puts it in place on disk. Composing works in memory
 * from the previous bytes and the full package list; writing takes the finished bytes and never
 * looks into them. The caller passes the result of the first to the second. A failure up to the
 * rename is thrown, and one after it comes back as text.
 */
#include "publisher/manifest_writer.h"

#include "platform/file_system.h"
#include "publisher/file_sync.h"
#include "publisher/publish_error.h"
#include "utils/system_error.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace vexalo::publisher {

QByteArray composeManifest(const QByteArray &previous, const QList<OriginPackage> &packages)
{
    nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
    if (!previous.isEmpty()) {
        // Parsing without exceptions turns bad JSON into a discarded value. That is not an object,
        // so it ends like an array or a number: nothing of it is kept.
        manifest = nlohmann::ordered_json::parse(previous.cbegin(), previous.cend(), nullptr, false);
        if (!manifest.is_object())
            manifest = nlohmann::ordered_json::object();
    }
    // The version is the number of packages: three packages give 3. A key that exists already
    // keeps its position.
    manifest["version"] = packages.size();
    nlohmann::ordered_json listed = nlohmann::ordered_json::object();
    for (const OriginPackage &package : packages) {
        listed[CatalogueOrigin::packageName(package.number).toStdString()] = {
            {"size", package.size},
            {"sha256", package.sha256.toStdString()},
        };
    }
    manifest["packages"] = std::move(listed);
    return QByteArray::fromStdString(manifest.dump(2)) + '\n';
}

QString writeManifest(const QString &path, const QByteArray &manifest)
{
    // Written whole and flushed under a name the origin never serves, then
    // renamed over the old one: a client reads either manifest, never a mix.
    const QFileInfo info(path);
    const std::string temporary = (info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                   + QStringLiteral(".en-cours"))
                                      .toStdString();
    int code = 0;
    platform::File file = platform::File::openForWriting(temporary, true, &code);
    // The chain stops at its first failure, so code holds the error of the step that failed.
    const bool written = file.valid() && file.write(manifest.constData(), std::size_t(manifest.size()), &code)
                         && file.flushData(&code) && file.close(&code);
    if (!written || !platform::replaceFile(temporary, path.toStdString(), &code)) {
        file = platform::File();
        // A separate variable, so that the removal cannot overwrite the code reported below.
        int ignored = 0;
        platform::removeFile(temporary, &ignored);
        throw PublishError(QStringLiteral("impossible d'écrire update.json : %1").arg(systemErrorText(code)));
    }
    // Committed: the new manifest is what the origin serves from now on.
    QString error;
    if (!syncFolder(QFileInfo(path).absolutePath(), &error))
        return QStringLiteral("update.json est en place mais n'a pas pu être enregistré dans le dossier (%1) : "
                              "une coupure de courant pourrait ramener l'ancien")
            .arg(error);
    return {};
}

} // namespace vexalo::publisher
