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
    case EBUSY: return QStringLiteral("fichier ou dossier occupé par un autre programme");
    case ETXTBSY: return QStringLiteral("fichier en cours d'utilisation");
    case EMFILE:
    case ENFILE: return QStringLiteral("trop de fichiers ouverts");
    case ENOMEM: return QStringLiteral("mémoire insuffisante");
    case EXDEV: return QStringLiteral("déplacement impossible d'un disque à un autre");
    case EINVAL: return QStringLiteral("argument invalide");
    case EAGAIN: return QStringLiteral("ressource momentanément indisponible");
    case EINTR: return QStringLiteral("opération interrompue");
    case ENODEV:
    case ENXIO: return QStringLiteral("périphérique introuvable");
    case ESTALE: return QStringLiteral("fichier réseau devenu inaccessible");
    case ETIMEDOUT: return QStringLiteral("délai d'attente dépassé");
    case ENOTSUP: return QStringLiteral("opération non prise en charge par ce disque");
    case EMLINK: return QStringLiteral("trop de liens");
    case EOVERFLOW: return QStringLiteral("valeur trop grande");
    // Anything rarer: the code, which the system's own text would not make
    // clearer to a reader of French.
    default: return QStringLiteral("erreur système n° %1").arg(code);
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
        return QStringLiteral("lecture de l'archive impossible");
    default: return QStringLiteral("archive ZIP illisible (erreur n° %1)").arg(zip_error_code_zip(error));
    }
}

} // namespace vexalo
