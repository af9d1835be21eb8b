// The Windows branch's error codes (GetLastError()) and their French texts.
#include "platform/file_system.h"
#include "platform/file_system_windows_internal.h"

// Not in every edition of the headers.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace vexalo::platform {

namespace windows {

std::string systemMessage(DWORD code, std::initializer_list<LANGID> languages)
{
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    for (const LANGID language : languages) {
        wchar_t *text = nullptr;
        DWORD length =
            FormatMessageW(flags, nullptr, code, language, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
        if (length == 0)
            continue;
        while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L'.'))
            --length;
        std::string message = narrow(text, length);
        LocalFree(text);
        if (!message.empty())
            return message;
    }
    return {};
}

} // namespace windows

std::string errorText(int code)
{
    switch (DWORD(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "fichier ou dossier introuvable";
    case ERROR_ACCESS_DENIED: return "accès refusé";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "plus de place sur le disque";
    case ERROR_DISK_QUOTA_EXCEEDED: return "quota de disque dépassé";
    case ERROR_FILE_TOO_LARGE: return "fichier trop volumineux";
    case ERROR_WRITE_PROTECT: return "disque en lecture seule";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "fichier ou dossier occupé par un autre programme";
    case ERROR_CANT_RESOLVE_FILENAME: return "le chemin passe par un lien";
    case ERROR_DIRECTORY: return "un élément du chemin n'est pas un dossier";
    case ERROR_FILENAME_EXCED_RANGE: return "nom de fichier trop long";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "le fichier existe déjà";
    case ERROR_DIR_NOT_EMPTY: return "le dossier n'est pas vide";
    case ERROR_INVALID_NAME: return "nom de fichier refusé par Windows";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "mémoire insuffisante";
    case ERROR_NOT_SAME_DEVICE: return "déplacement impossible d'un disque à un autre";
    case ERROR_CRC:
    case ERROR_IO_DEVICE: return "erreur d'entrée-sortie du disque";
    case ERROR_VIRUS_INFECTED:
    case ERROR_VIRUS_DELETED: return "fichier bloqué par l'antivirus";
    default: break;
    }
    // The system's own text: in French where Windows has it, else in the
    // language of its interface (a Belgian, Canadian or English Windows has
    // no fr-FR texts).
    const std::string message = windows::systemMessage(
        DWORD(code), {MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)});
    return message.empty() ? "erreur système n° " + std::to_string(code) : message;
}

std::string libraryWriteErrorText(int code)
{
    switch (DWORD(code)) {
    case ERROR_ACCESS_DENIED:
        // What Controlled Folder Access answers a program it does not know.
        return "Windows a refusé l'écriture dans Documents (accès refusé). Si la protection contre les "
               "ransomware en est la cause, autorisez Vexalo Karaoke : Sécurité Windows › Protection contre "
               "les virus et menaces › Gérer la protection contre les ransomware › Autoriser une application "
               "via l'Accès contrôlé aux dossiers, puis réessayez";
    case ERROR_VIRUS_INFECTED:
    case ERROR_VIRUS_DELETED:
        return "l'antivirus a refusé l'écriture dans Documents. Autorisez Vexalo Karaoke dans l'antivirus "
               "(pour Microsoft Defender : Sécurité Windows › Protection contre les virus et menaces › "
               "Historique de protection), puis réessayez";
    default: return errorText(code);
    }
}

bool isDiskFull(int code)
{
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == ERROR_DISK_QUOTA_EXCEEDED
           || code == ERROR_FILE_TOO_LARGE;
}

bool isNotFound(int code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool isLinkRefused(int code)
{
    return DWORD(code) == windows::kLinkRefused;
}

bool isIoError(int code)
{
    return code == ERROR_CRC || code == ERROR_SEEK || code == ERROR_SECTOR_NOT_FOUND || code == ERROR_WRITE_FAULT
           || code == ERROR_READ_FAULT || code == ERROR_GEN_FAILURE || code == ERROR_IO_DEVICE
           || code == ERROR_NOT_READY;
}

bool isNameRefused(int code)
{
    // ERROR_DIRECTORY: a file stands where a folder of the path must be.
    return code == ERROR_INVALID_NAME || code == ERROR_FILENAME_EXCED_RANGE || code == ERROR_BAD_PATHNAME
           || code == ERROR_DIRECTORY || code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
           || isLinkRefused(code);
}

} // namespace vexalo::platform
