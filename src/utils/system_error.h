#pragma once

#include <QString>

typedef struct zip_error zip_error_t;

namespace vexalo {

// The text of a system error (errno on POSIX, GetLastError() on Windows), in
// French: every such error a user reads goes through here.
QString systemErrorText(int code);

// The text of a libzip error, in French for the usual ones.
QString zipErrorText(zip_error_t *error);

} // namespace vexalo
