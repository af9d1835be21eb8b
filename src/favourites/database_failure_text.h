#pragma once

#include <QString>

class QSqlError;

namespace vexalo {

// What went wrong with the favourites file, in French, from an SQLite error
// reported by Qt SQL.
QString databaseFailureText(const QSqlError &error, const QString &path);

} // namespace vexalo
