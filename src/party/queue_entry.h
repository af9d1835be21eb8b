#pragma once

#include <QString>
#include <QtGlobal>

namespace vexalo {

// One song waiting its turn in "À suivre".
struct QueueEntry
{
    // Unique for the program's whole life, across runs; never 0.
    quint64 id = 0;
    // As the library lists it (the video's name without ".mp4").
    QString title;
    // Who sings it, as shown.
    QString singer;
    // An opaque name of the phone that added it; empty for the laptop.
    QString ownerKey;
    // The host moved it by hand: it keeps the place given, whatever the rotation says.
    bool pinned = false;

    friend bool operator==(const QueueEntry &, const QueueEntry &) = default;
};

} // namespace vexalo
