#pragma once

#include <QString>

namespace vexalo {

// Whom the laptop's songs belong to while the host has typed no name.
inline const QString kHostSinger = QStringLiteral("Hôte");
// The longest name a singer may give, in characters.
inline constexpr int kSingerNameMostChars = 40;

// A name as given (by a phone, or the host's field), made fit to show:
// control characters taken out, runs of white space made one space, none at
// either end. Empty when nothing is left.
QString cleanSingerName(const QString &name);

// Who a name stands for in the rotation: two names that differ only in case
// or spacing are the same singer.
QString singerKey(const QString &name);

} // namespace vexalo
