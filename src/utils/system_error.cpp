#include "utils/system_error.h"

#include <zip.h>

#include <cerrno>
#include <cstring>

namespace vexalo {

QString systemErrorText(int code)
{
    switch (code) {
    case ENOENT: return QStringLiteral("fichier ou dossier introuvable");
    case EACCES:
    case EPERM: return QStringLiteral("accès refusé");
    case ENOSPC: return QStringLiteral("plus de place sur le disque");
    case EDQUOT: return QStringLiteral("quota de disque dépassé");
    case EFBIG: return QStringLiteral("fichier trop volumineux");
    case EROFS: return QStringLiteral("disque en lecture seule");
    case EIO: return QStringLiteral("erreur d'entrée-sortie du disque");
    case ELOOP: return QStringLiteral("trop de liens symboliques imbriqués");
    case ENOTDIR: return QStringLiteral("un élément du chemin n'est pas un dossier");
    case EISDIR: return QStringLiteral("un dossier porte déjà ce nom");
    case ENAMETOOLONG: return QStringLiteral("nom de fichier trop long");
    case EEXIST: return QStringLiteral("le fichier existe déjà");
    case ENOTEMPTY: return QStringLiteral("le dossier n'est pas vide");
    default: return QString::fromLocal8Bit(std::strerror(code));
    }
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
        return QString::fromUtf8(zip_error_strerror(error));
    default: return QString::fromUtf8(zip_error_strerror(error));
    }
}

} // namespace vexalo
