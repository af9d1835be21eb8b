#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

// Sets or removes environment variables and puts them back as they were when
// it goes out of scope.
class EnvGuard
{
public:
    EnvGuard() = default;
    ~EnvGuard();
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

    void set(const char *name, const QByteArray &value);
    void unset(const char *name);

private:
    void remember(const char *name);
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};
