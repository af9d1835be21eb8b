#include "utils/system_error.h"

#include "platform/file_system.h"

#include <zip.h>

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
        if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0)
            return systemErrorText(zip_error_code_system(error));
        return QStringLiteral("lecture de l'archive impossible");
    default: return QStringLiteral("archive ZIP illisible (erreur n° %1)").arg(zip_error_code_zip(error));
    }
}

} // namespace vexalo
