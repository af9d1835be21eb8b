#include "utils/system_error.h"

#include "platform/file_system.h"

#include <zip.h>

#include <cerrno>

namespace vexalo {

QString systemErrorText(int code)
{
    return QString::fromStdString(platform::errorText(code));
}

QString systemErrorText(const std::error_code &code)
{
    return QString::fromStdString(platform::errorText(code));
}

QString libraryWriteErrorText(int code)
{
    return QString::fromStdString(platform::libraryWriteErrorText(code));
}

QString cRuntimeErrorText(int errnoValue)
{
    return QString::fromStdString(platform::errnoText(errnoValue));
}

bool isCRuntimeDiskFull(int errnoValue)
{
    return errnoValue == ENOSPC || errnoValue == EFBIG
#ifdef EDQUOT
           || errnoValue == EDQUOT
#endif
        ;
}

bool isCRuntimeIoError(int errnoValue)
{
    return errnoValue == EIO;
}

QString errorText(SystemError error)
{
    return error.domain == ErrorDomain::System ? systemErrorText(error.code) : cRuntimeErrorText(error.code);
}

bool isDiskFull(SystemError error)
{
    return error && (error.domain == ErrorDomain::System ? platform::isDiskFull(error.code)
                                                          : isCRuntimeDiskFull(error.code));
}

bool isIoError(SystemError error)
{
    return error && (error.domain == ErrorDomain::System ? platform::isIoError(error.code)
                                                          : isCRuntimeIoError(error.code));
}

bool isNameRefused(SystemError error)
{
    if (!error)
        return false;
    if (error.domain == ErrorDomain::System)
        return platform::isNameRefused(error.code);
    const int code = error.code;
    return code == ENAMETOOLONG || code == EISDIR || code == ENOTDIR || code == EEXIST || code == EINVAL
           || code == EILSEQ
#ifdef ELOOP
           || code == ELOOP
#endif
        ;
}

namespace {

// libzip's errno, when it reported one.
int zipSystemCode(zip_error_t *error)
{
    return zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
}

} // namespace

QString zipErrorText(zip_error_t *error)
{
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOZIP: return QStringLiteral("ce n'est pas une archive ZIP");
    case ZIP_ER_INCONS: return QStringLiteral("archive ZIP incohérente");
    case ZIP_ER_CRC: return QStringLiteral("données corrompues (somme de contrôle incorrecte)");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: return QStringLiteral("données compressées invalides");
    case ZIP_ER_EOF: return QStringLiteral("fin de fichier inattendue");
    case ZIP_ER_COMPNOTSUPP: return QStringLiteral("méthode de compression non prise en charge");
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return QStringLiteral("entrée chiffrée non prise en charge");
    case ZIP_ER_MEMORY: return QStringLiteral("mémoire insuffisante");
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
        // libzip's system codes are errno values, on Windows too.
        if (const int code = zipSystemCode(error))
            return cRuntimeErrorText(code);
        return QStringLiteral("lecture de l'archive impossible");
    default: return QStringLiteral("archive ZIP illisible (erreur n° %1)").arg(zip_error_code_zip(error));
    }
}

std::optional<SystemError> zipLocalCause(zip_error_t *error)
{
    const int code = zipSystemCode(error);
    switch (zip_error_code_zip(error)) {
    // ZIP_ER_NOENT is left out: reading an archive, it names an entry the
    // archive lacks. A package file that is gone is the caller's to see.
    case ZIP_ER_OPEN: return SystemError::cRuntime(code != 0 ? code : EIO);
    case ZIP_ER_MEMORY: return SystemError::cRuntime(ENOMEM);
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
        // The disk failed to give the bytes back. Any other reason (a seek
        // out of range, a read past the end) comes from what the archive says.
        if (code == EIO)
            return SystemError::cRuntime(code);
        return std::nullopt;
    default: return std::nullopt;
    }
}

} // namespace vexalo
