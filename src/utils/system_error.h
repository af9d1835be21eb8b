#pragma once

#include <QString>

typedef struct zip_error zip_error_t;

namespace vexalo {

// The text of a file system error, in French for the usual ones.
QString systemErrorText(int code);

// The text of a libzip error, in French for the usual ones.
QString zipErrorText(zip_error_t *error);

} // namespace vexalo
