#pragma once

#include <QString>

#include <system_error>

typedef struct zip_error zip_error_t;

namespace vexalo {

// The text of a system error (errno on POSIX, GetLastError() on Windows), in
// French: every such error a user reads goes through here.
QString systemErrorText(int code);
// The text of a C++ library error (std::filesystem), read in its own domain:
// errno values for generic_category(), the system's codes for
// system_category().
QString systemErrorText(const std::error_code &code);
// The text for a failure to write in the library folder, under Documents:
// on Windows a refusal that its protection (Controlled Folder Access, an
// antivirus) may be behind says so, and how to allow the program.
QString libraryWriteErrorText(int code);

// The text of a libzip error, in French for the usual ones.
QString zipErrorText(zip_error_t *error);

} // namespace vexalo
