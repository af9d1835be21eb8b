#include "screens/song_tuning.h"

#include "utils/settings_store.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace vexalo {

namespace {

// A title may hold anything a file name can, "/" included on some systems:
// encoded, it is one settings key of its own.
QString settingsKey(const QString &title, const char *field)
{
    return QStringLiteral("songs/") + QString::fromLatin1(QUrl::toPercentEncoding(title)) + u'/'
        + QLatin1String(field);
}

} // namespace

int SongTuning::keyWithinRange(int key)
{
    return std::clamp(key, kLowestKey, kHighestKey);
}

int SongTuning::tempoWithinRange(int tempo)
{
    const int rounded = int(std::lround(double(tempo) / kTempoStep)) * kTempoStep;
    return std::clamp(rounded, kSlowestTempo, kFastestTempo);
}

QString SongTuning::keyText(int key)
{
    if (key > 0)
        return u'+' + QString::number(key);
    if (key < 0)
        return QChar(0x2212) + QString::number(-key);
    return QStringLiteral("0");
}

QString SongTuning::tempoText(int tempo)
{
    return QString::number(tempo) + QStringLiteral("\u00a0%");
}

SongTuning SongTuning::recall(const SettingsStore &store, const QString &title)
{
    SongTuning tuning;
    tuning.key = keyWithinRange(store.value(settingsKey(title, "key"), 0).toInt());
    tuning.tempo = tempoWithinRange(store.value(settingsKey(title, "tempo"), 100).toInt());
    return tuning;
}

void SongTuning::remember(SettingsStore &store, const QString &title, const SongTuning &tuning)
{
    // Only what differs from the original is kept, and only changes are written.
    auto put = [&store](const QString &name, int value, int original) {
        const QVariant stored = store.value(name);
        if (value == original) {
            if (stored.isValid())
                store.remove(name);
        } else if (!stored.isValid() || stored.toInt() != value) {
            store.setValue(name, value);
        }
    };
    put(settingsKey(title, "key"), tuning.key, 0);
    put(settingsKey(title, "tempo"), tuning.tempo, 100);
}

} // namespace vexalo
