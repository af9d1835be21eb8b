#include "screens/setup_progress.h"

#include <algorithm>
#include <cmath>

namespace vexalo::setup_progress {

namespace {

constexpr double kBytesPerGo = 1073741824.0;

double fraction(double received, double length)
{
    return length > 0 ? received / length : 0.0;
}

QString gigabytes(double bytes)
{
    return QString::number(bytes / kBytesPerGo, 'f', 2);
}

} // namespace

double downloadProgress(int k, int n, double received, double length)
{
    if (n <= 0)
        return 0.1;
    const double value = ((k - 1 + fraction(received, length)) / n) * 0.7 + 0.1;
    return std::clamp(value, 0.0, 0.8);
}

qint64 percent(qint64 received, qint64 length)
{
    if (length <= 0)
        return 0;
    // Whole numbers throughout, so that an exact half is never lost to rounding.
    const qint64 twice = 200 * received + length;
    const qint64 divisor = 2 * length;
    return twice >= 0 ? twice / divisor : -((-twice + divisor - 1) / divisor);
}

double remainingSeconds(qint64 elapsedSeconds, int k, int n, double received, double length)
{
    if (n <= 0 || length <= 0)
        return 0;
    const double done = std::max((k - 1 + received / length) / n, 0.01);
    const double elapsed = double(elapsedSeconds);
    return std::max(elapsed / done - elapsed, 0.0);
}

QString remainingTimeText(double seconds)
{
    const double minutes = std::floor(seconds / 60.0);
    const double rest = std::round(std::fmod(seconds, 60.0));
    return QStringLiteral("Temps restant estimé : %1m %2s").arg(qint64(minutes)).arg(qint64(rest));
}

QString downloadedDataText(double downloadedBytes, double totalBytes)
{
    return QStringLiteral("Données téléchargées : %1 Go / %2 Go").arg(gigabytes(downloadedBytes), gigabytes(totalBytes));
}

double installProgress(int index, int count)
{
    if (count <= 0)
        return 0.85;
    return std::clamp((double(index) / count) * 0.15 + 0.85, 0.85, 0.99);
}

} // namespace vexalo::setup_progress
