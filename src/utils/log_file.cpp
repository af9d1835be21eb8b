#include "utils/log_file.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include "platform/file_system.h"

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <string>

#include <windows.h>
#endif

namespace vexalo {

#ifdef Q_OS_WIN

namespace {

constexpr std::uint64_t kLogLimit = 1 << 20;

// Standard output goes somewhere: a console, a file or a pipe.
bool outputReceived()
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return output != nullptr && output != INVALID_HANDLE_VALUE && GetFileType(output) != FILE_TYPE_UNKNOWN;
}

void writeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray line = qFormatLogMessage(type, context, message).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void keepDiagnosticsInLogFile()
{
    if (outputReceived())
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    int error = 0;
    if (folder.isEmpty() || !platform::createFolders(folder.toStdString(), &error))
        return;
    const std::string log = (folder + QStringLiteral("/vexalo-karaoke.log")).toStdString();
    if (platform::status(log, true, &error).size > kLogLimit)
        platform::replaceFile(log, (folder + QStringLiteral("/vexalo-karaoke.1.log")).toStdString(), &error);
    const std::wstring path = QString::fromStdString(log).toStdWString();
    // Both streams append to the one file, unbuffered, so that their lines
    // keep their order and none is lost when the program ends abruptly.
    if (!_wfreopen(path.c_str(), L"a", stdout) || !_wfreopen(path.c_str(), L"a", stderr))
        return;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // Qt would otherwise send its messages to the debugger, a windowed
    // program having no console.
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-dd hh:mm:ss} %{type} %{message}"));
    qInstallMessageHandler(writeMessage);
}

#else

void keepDiagnosticsInLogFile() {}

#endif

} // namespace vexalo
