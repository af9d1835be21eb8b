#pragma once

#include <QString>

#include <optional>
#include <system_error>

typedef struct zip_error zip_error_t;

namespace vexalo {

// The numbering an error code belongs to, which says how it is read:
//  - System: the system's own codes, errno on POSIX and GetLastError() on
//    Windows; what the platform layer (platform/file_system.h) reports.
//  - CRuntime: the C runtime's errno values, what libzip and the C and C++
//    libraries report. On POSIX they are the system's codes; on Windows
//    another numbering (errno 5 is EIO, GetLastError() 5 is "access denied").
enum class ErrorDomain { System, CRuntime };

// An error code and its numbering. A code of 0 is no error.
struct SystemError
{
    ErrorDomain domain = ErrorDomain::System;
    int code = 0;

    static SystemError system(int code) { return {ErrorDomain::System, code}; }
    static SystemError cRuntime(int code) { return {ErrorDomain::CRuntime, code}; }
    explicit operator bool() const { return code != 0; }
    bool operator==(const SystemError &) const = default;
};

// The text of an error in its own numbering, in French: every such error a
// user reads goes through here.
QString errorText(SystemError error);
// The disk, or the user's quota, is full, or the file is larger than the
// disk allows (ENOSPC, EDQUOT, EFBIG, or their Windows codes).
bool isDiskFull(SystemError error);
// The disk could not read or write (EIO, or its Windows codes).
bool isIoError(SystemError error);
// This system cannot make that name there (platform::isNameRefused).
bool isNameRefused(SystemError error);

// The same for a code of the system's numbering.
QString systemErrorText(int code);
// The text of a C++ library error (std::filesystem), read in its own domain:
// errno values for generic_category(), the system's codes for
// system_category().
QString systemErrorText(const std::error_code &code);
// The text for a failure to write in the library folder, under Documents:
// on Windows a refusal that its protection (Controlled Folder Access, an
// antivirus) may be behind says so, and how to allow the program.
QString libraryWriteErrorText(int code);

// The C runtime's errno values, in their own numbering on every system: for
// whatever reports errno (the C and C++ libraries, std::filesystem's
// generic_category(), libzip). The French text of an errno value; whether it
// says the disk is full (ENOSPC, EDQUOT, EFBIG); whether it is an I/O error
// (EIO).
QString cRuntimeErrorText(int errnoValue);
bool isCRuntimeDiskFull(int errnoValue);
bool isCRuntimeIoError(int errnoValue);

// The text of a libzip error, in French for the usual ones.
QString zipErrorText(zip_error_t *error);
// When libzip failed to read the package file itself (to open it, an I/O
// error reading or seeking it, or for want of memory), the cause, in the C
// runtime's numbering: a failure of this computer, not of the archive's
// content. Nothing for a fault of the archive (not a ZIP archive, a bad
// checksum, damaged data, an entry it lacks).
std::optional<SystemError> zipLocalCause(zip_error_t *error);

} // namespace vexalo
