#include "library/file_name_limits.h"

namespace vexalo {

bool fitsAsFileName(const QString &name)
{
    return name.toUtf8().size() <= kMaxFileNameBytes;
}

QString temporaryFileName(const QString &name)
{
    const QString prefix = QStringLiteral(".");
    const QString suffix = QStringLiteral(".partial");
    QString kept = name;
    while (!kept.isEmpty() && !fitsAsFileName(prefix + kept + suffix)) {
        // A surrogate pair goes whole, so the rest stays valid UTF-16.
        kept.chop(kept.size() >= 2 && kept.back().isLowSurrogate() && kept.at(kept.size() - 2).isHighSurrogate() ? 2 : 1);
    }
    return prefix + kept + suffix;
}

} // namespace vexalo
