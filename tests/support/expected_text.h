#pragma once

#include <QString>

// Whether a text shown is the one expected: the same, or, when expected ends
// with "…", beginning with what comes before it (for a text that names a
// path or a system's message).
inline bool matchesText(const QString &shown, const QString &expected)
{
    return expected.endsWith(u'…') ? shown.startsWith(expected.chopped(1)) : shown == expected;
}
