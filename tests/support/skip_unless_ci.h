#pragma once

#include <QtTest>

// For a check that needs what a developer's machine may lack (root, a tmpfs
// it can mount): skipped there, with the reason, but failed where the
// environment variable CI is set, since CI must run every such check.
#define SKIP_UNLESS_CI(reason)                                                                                 \
    do {                                                                                                       \
        if (qEnvironmentVariableIsSet("CI"))                                                                   \
            QFAIL(reason " (CI is set: this check must run, not be skipped)");                                 \
        QSKIP(reason);                                                                                         \
    } while (false)
