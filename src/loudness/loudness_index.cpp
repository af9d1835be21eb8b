#include "loudness/loudness_index.h"

#include "library/durable_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace vexalo::loudness {

namespace {

constexpr qint64 kMaxIndexBytes = 8 * 1024 * 1024;
constexpr int kFormat = 1;

qint64 modifiedMs(const QFileInfo &video)
{
    return video.lastModified().toMSecsSinceEpoch();
}

void warn(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

} // namespace

QString LoudnessIndex::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/volume-mesure.json");
}

LoudnessIndex LoudnessIndex::read(const QString &path)
{
    LoudnessIndex index;
    QByteArray bytes;
    bool missing = false;
    QString error;
    if (!readSmallFile(path, kMaxIndexBytes, &bytes, &missing, &error)) {
        warn(QStringLiteral("Mesures de volume illisibles, ignorées (%1) : %2").arg(path, error));
        return index;
    }
    if (missing)
        return index;
    const nlohmann::json document = nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    const bool object = document.is_object();
    const auto format = object ? document.find("format") : document.end();
    const auto videos = object ? document.find("videos") : document.end();
    if (!object || format == document.end() || !format->is_number_integer() || format->get<long long>() != kFormat
        || videos == document.end() || !videos->is_object()) {
        warn(QStringLiteral("Mesures de volume endommagées, ignorées : %1").arg(path));
        return index;
    }
    for (auto entry = videos->begin(); entry != videos->end(); ++entry) {
        const nlohmann::json &value = entry.value();
        if (!value.is_object())
            continue;
        const auto size = value.find("size");
        const auto modified = value.find("modified_ms");
        const auto gain = value.find("gain_db");
        if (size == value.end() || !size->is_number_integer() || modified == value.end()
            || !modified->is_number_integer() || gain == value.end() || !gain->is_number())
            continue;
        const double gainDb = gain->get<double>();
        if (!std::isfinite(gainDb) || std::abs(gainDb) > 100)
            continue;
        index.m_videos.insert(QString::fromStdString(entry.key()),
                              {size->get<qint64>(), modified->get<qint64>(), gainDb});
    }
    return index;
}

std::optional<double> LoudnessIndex::gainFor(const QFileInfo &video) const
{
    const auto found = m_videos.constFind(video.fileName());
    if (found == m_videos.cend() || found->size != video.size() || found->modifiedMs != modifiedMs(video))
        return std::nullopt;
    return found->gainDb;
}

void LoudnessIndex::record(const QFileInfo &video, double gainDb)
{
    m_videos.insert(video.fileName(), {video.size(), modifiedMs(video), gainDb});
}

bool LoudnessIndex::save(const QString &path, QString *error) const
{
    nlohmann::json videos = nlohmann::json::object();
    for (auto entry = m_videos.cbegin(); entry != m_videos.cend(); ++entry) {
        videos[entry.key().toStdString()] = {
            {"size", entry->size}, {"modified_ms", entry->modifiedMs}, {"gain_db", entry->gainDb}};
    }
    const nlohmann::json document = {{"format", kFormat}, {"videos", videos}};
    const std::string text = document.dump(1);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("impossible de créer le dossier %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    return writeFileDurably(path, QByteArray::fromStdString(text), error);
}

} // namespace vexalo::loudness
