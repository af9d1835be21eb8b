/*
 * Saves the present state of an environment variable before each change and undoes the changes on
 * destruction.
 */
#include "env_guard.h"

#include <QtGlobal>

EnvGuard::~EnvGuard()
{
    // Newest first: when one name was changed twice, its oldest saved value is put back last and
    // wins.
    for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
}

void EnvGuard::remember(const char *name)
{
    // Keeps an unset variable apart from one set to an empty value.
    m_saved.append({QByteArray(name), qEnvironmentVariableIsSet(name)
                                          ? std::optional<QByteArray>(qgetenv(name))
                                          : std::nullopt});
}

void EnvGuard::set(const char *name, const QByteArray &value)
{
    remember(name);
    qputenv(name, value);
}

void EnvGuard::unset(const char *name)
{
    remember(name);
    qunsetenv(name);
}
