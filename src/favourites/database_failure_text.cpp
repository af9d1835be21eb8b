#include "favourites/database_failure_text.h"

#include "utils/system_error.h"

#include <QSqlError>

#include <cerrno>

namespace vexalo {

namespace {

// SQLite's primary result codes (the low byte of an extended code).
enum SqliteCode {
    Perm = 3,
    Busy = 5,
    Locked = 6,
    NoMem = 7,
    ReadOnly = 8,
    IoErr = 10,
    Corrupt = 11,
    Full = 13,
    CantOpen = 14,
    Auth = 23,
    NotADb = 26,
};

// The system's own codes for the failures SQLite reports by its codes.
#ifdef _WIN32
constexpr int kAccessDenied = 5; // ERROR_ACCESS_DENIED
constexpr int kDiskFull = 112; // ERROR_DISK_FULL
constexpr int kIoError = 1117; // ERROR_IO_DEVICE
#else
constexpr int kAccessDenied = EACCES;
constexpr int kDiskFull = ENOSPC;
constexpr int kIoError = EIO;
#endif

} // namespace

QString databaseFailureText(const QSqlError &error, const QString &path)
{
    bool known = false;
    const int code = error.nativeErrorCode().toInt(&known) & 0xff;
    if (!known)
        return QStringLiteral("le fichier « %1 » ne peut pas être ouvert").arg(path);
    switch (code) {
    case Corrupt:
    case NotADb:
        return QStringLiteral("le fichier « %1 » est endommagé ; il est laissé tel quel").arg(path);
    case Perm:
    case ReadOnly:
    case CantOpen:
    case Auth:
        return QStringLiteral("« %1 » : %2").arg(path, systemErrorText(kAccessDenied));
    case Full:
        return QStringLiteral("« %1 » : %2").arg(path, systemErrorText(kDiskFull));
    case IoErr:
        return QStringLiteral("« %1 » : %2").arg(path, systemErrorText(kIoError));
    case Busy:
    case Locked:
        return QStringLiteral("le fichier « %1 » est occupé par un autre programme").arg(path);
    case NoMem:
        return QStringLiteral("mémoire insuffisante");
    default:
        return QStringLiteral("le fichier « %1 » ne peut pas être lu (erreur SQLite n° %2)").arg(path).arg(code);
    }
}

} // namespace vexalo
