/*
 * Keeps a set of positive package numbers in a text file of the library folder, one per line.
 * Adding and removing both read the whole list, change it in memory and write it back, so calls on
 * the same folder must not overlap. Reading reports failure by exception, which those two turn
 * into an error text and false.
 */
#include "utils/pending_packages.h"

#include "utils/durable_file.h"
#include "utils/library_folder.h"
#include "utils/system_error.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace vexalo {

namespace {

QString listPath(const QString &libraryFolder)
{
    return pathInLibrary(libraryFolder, QString::fromUtf16(kPendingPackagesName));
}

// A list far longer than any catalogue is no list of ours.
constexpr qint64 kMaxListSize = 1 << 20;

} // namespace

QList<int> readPendingPackages(const QString &libraryFolder)
{
    const QString path = listPath(libraryFolder);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No file means an empty list, which matches writePendingPackages deleting the file when
        // nothing is left.
        if (errno == ENOENT)
            return {};
        throw std::runtime_error(
            QStringLiteral("Lecture de %1 impossible : %2").arg(path, systemErrorText(errno)).toStdString());
    }
    QByteArray bytes(kMaxListSize, Qt::Uninitialized);
    qsizetype size = 0;
    // One read may return fewer bytes than asked, so reading goes on until the end of the file or
    // a full buffer.
    while (size < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + size, size_t(bytes.size() - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Saved first, because close may change errno.
            const int code = errno;
            ::close(fd);
            throw std::runtime_error(
                QStringLiteral("Lecture de %1 impossible : %2").arg(path, systemErrorText(code)).toStdString());
        }
        if (got == 0)
            break;
        size += got;
    }
    ::close(fd);
    bytes.truncate(size);

    QList<int> numbers;
    for (const QByteArray &line : bytes.split('\n')) {
        bool ok = false;
        const int number = line.trimmed().toInt(&ok);
        // Lines that are not a positive int are passed over: "12", "abc", "0" and an empty last
        // line give just 12.
        if (ok && number > 0)
            numbers.append(number);
    }
    // unique removes only neighbouring duplicates, hence the sort first: 7, 3, 7 becomes 3, 7, 7
    // and then 3, 7.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

bool writePendingPackages(const QString &libraryFolder, const QList<int> &numbers, QString *error)
{
    if (numbers.isEmpty())
        return removeFileDurably(listPath(libraryFolder), error);
    QByteArray text;
    for (const int number : numbers)
        text += QByteArray::number(number) + '\n';
    return writeFileDurably(listPath(libraryFolder), text, error);
}

bool addPendingPackage(const QString &libraryFolder, int number, QString *error)
{
    QList<int> numbers;
    try {
        numbers = readPendingPackages(libraryFolder);
    } catch (const std::exception &failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
    // Already listed, so the file is not rewritten. The number must be positive, or the next
    // reading would drop it.
    if (numbers.contains(number))
        return true;
    numbers.append(number);
    std::sort(numbers.begin(), numbers.end());
    return writePendingPackages(libraryFolder, numbers, error);
}

bool removePendingPackage(const QString &libraryFolder, int number, QString *error)
{
    QList<int> numbers;
    try {
        numbers = readPendingPackages(libraryFolder);
    } catch (const std::exception &failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
    // One removal is enough, since the list read has no duplicates. An absent number counts as
    // success and leaves the file untouched.
    if (!numbers.removeOne(number))
        return true;
    return writePendingPackages(libraryFolder, numbers, error);
}

} // namespace vexalo
