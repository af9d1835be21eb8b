#include "library/library_folder.h"

#include <QRegularExpression>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#include <vector>
#endif

namespace vexalo {

namespace {

std::optional<QString> accountHomeFolder()
{
#ifdef Q_OS_UNIX
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(bufferSize > 0 ? size_t(bufferSize) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found
        && found->pw_dir && *found->pw_dir)
        return QString::fromLocal8Bit(found->pw_dir);
#endif
    return std::nullopt;
}

} // namespace

std::optional<QString> homeFolder()
{
    if (qEnvironmentVariableIsSet("USERPROFILE"))
        return qEnvironmentVariable("USERPROFILE");
    if (qEnvironmentVariableIsSet("HOME"))
        return qEnvironmentVariable("HOME");
    return accountHomeFolder();
}

std::optional<QString> libraryFolderPath()
{
    const auto home = homeFolder();
    if (!home)
        return std::nullopt;
    return *home + QStringLiteral("/Documents") + QStringLiteral("/VexaloKaraokeVideos");
}

std::optional<QString> libraryFilePath(const QString &fileName)
{
    const auto folder = libraryFolderPath();
    if (!folder)
        return std::nullopt;
    return pathInLibrary(*folder, fileName);
}

QString pathInLibrary(const QString &libraryFolder, const QString &fileName)
{
    return libraryFolder + u'/' + fileName;
}

QString packageFileName(int number)
{
    return QStringLiteral("k%1.zip").arg(number);
}

bool isVideoFileName(const QString &name, Qt::CaseSensitivity nameCase)
{
    return name.endsWith(QLatin1String(".mp4"), nameCase);
}

int packageNumberOfFileName(const QString &name, Qt::CaseSensitivity nameCase)
{
    static const QRegularExpression withCase(QStringLiteral("^k([1-9][0-9]{0,8})\\.zip$"));
    static const QRegularExpression withoutCase(withCase.pattern(), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = (nameCase == Qt::CaseSensitive ? withCase : withoutCase).match(name);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

} // namespace vexalo
