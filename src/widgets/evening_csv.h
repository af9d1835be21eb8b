#pragma once

#include "favourites/sung_song.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vexalo {

// The evening as a CSV file (RFC 4180) for a spreadsheet: UTF-8, with the
// byte order mark that Excel needs to read it as UTF-8, the header line
// "heure,prénom,artiste,titre", then one line per song in the order sung,
// each line ended by CR LF.
//
// The time is the local date and time "2027-01-05 21:04": a spreadsheet reads
// it as a date and time in any language, and the songs sort right across
// midnight and across the days of an evening that was not cleared.
QByteArray eveningCsv(const QList<EveningSong> &songs);

// One field: quoted when it holds a comma, a quote or a line break, its
// quotes doubled. A text a spreadsheet would run as a formula (one that
// starts with =, +, -, @, a tab or a carriage return) gets a leading
// apostrophe, the usual mark of a text cell: shown as it was, never run.
QString csvField(const QString &text);

// Writes the evening's file at path as a transaction: the bytes go to a
// file beside it, which is flushed, then renamed over path. A failure leaves
// path as it was and nothing else behind, and comes back as a French
// sentence; empty on success. Blocks: for a worker thread.
QString writeEveningCsv(const QString &path, const QList<EveningSong> &songs);

} // namespace vexalo
