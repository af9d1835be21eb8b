#include "party/singer_name.h"

namespace vexalo {

QString cleanSingerName(const QString &name)
{
    QString kept;
    kept.reserve(name.size());
    for (const QChar c : name) {
        // Control and format characters (line breaks, bidirectional
        // overrides, zero-width marks) would make a name show as something
        // else than typed.
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format) {
            if (c.isSpace())
                kept.append(u' ');
            continue;
        }
        kept.append(c);
    }
    return kept.simplified();
}

QString singerKey(const QString &name)
{
    return cleanSingerName(name).toCaseFolded();
}

} // namespace vexalo
