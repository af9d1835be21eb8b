// The C library's errno values and the C++ library's error codes, read in
// their own domain on every system.
#include "platform/file_system.h"

#include <cerrno>

namespace vexalo::platform {

std::string errnoText(int code)
{
    switch (code) {
    case ENOENT: return "fichier ou dossier introuvable";
    case EACCES:
    case EPERM: return "accès refusé";
    case ENOSPC: return "plus de place sur le disque";
#ifdef EDQUOT
    case EDQUOT: return "quota de disque dépassé";
#endif
    case EFBIG: return "fichier trop volumineux";
    case EROFS: return "disque en lecture seule";
    case EIO: return "erreur d'entrée-sortie du disque";
    case ELOOP: return "le chemin passe par un lien";
    case ENOTDIR: return "un élément du chemin n'est pas un dossier";
    case EISDIR: return "un dossier porte déjà ce nom";
    case ENAMETOOLONG: return "nom de fichier trop long";
    case EEXIST: return "le fichier existe déjà";
    case ENOTEMPTY: return "le dossier n'est pas vide";
    case EBUSY: return "fichier ou dossier occupé par un autre programme";
    case ETXTBSY: return "fichier en cours d'utilisation";
    case EMFILE:
    case ENFILE: return "trop de fichiers ouverts";
    case ENOMEM: return "mémoire insuffisante";
    case EXDEV: return "déplacement impossible d'un disque à un autre";
    case EINVAL: return "argument invalide";
    case EAGAIN: return "ressource momentanément indisponible";
    case EINTR: return "opération interrompue";
    case ENODEV:
    case ENXIO: return "périphérique introuvable";
#ifdef ESTALE
    case ESTALE: return "fichier réseau devenu inaccessible";
#endif
    case ETIMEDOUT: return "délai d'attente dépassé";
    case ENOTSUP: return "opération non prise en charge par ce disque";
    case EMLINK: return "trop de liens";
    case EOVERFLOW: return "valeur trop grande";
    // Anything rarer: the code, which the system's English would not make
    // clearer to a reader of French.
    default: return "erreur système n° " + std::to_string(code);
    }
}

std::string errorText(const std::error_code &code)
{
    if (code.category() == std::generic_category())
        return errnoText(code.value());
    if (code.category() == std::system_category())
        return errorText(code.value());
    return code.message();
}

} // namespace vexalo::platform
