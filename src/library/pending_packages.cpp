#include "library/pending_packages.h"

#include "library/durable_file.h"
#include "library/library_folder.h"
#include "utils/system_error.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace vexalo {

namespace {

QString listPath(const QString &libraryFolder)
{
    return pathInLibrary(libraryFolder, QString::fromUtf16(kPendingPackagesName));
}

// A list far longer than any catalogue is no list of ours.
constexpr qint64 kMaxListSize = 1 << 20;

// The package numbers of the list's text, ascending, without repeats.
QList<int> numbersIn(const QByteArray &bytes)
{
    QList<int> numbers;
    for (const QByteArray &line : bytes.split('\n')) {
        bool ok = false;
        const int number = line.trimmed().toInt(&ok);
        if (ok && number > 0)
            numbers.append(number);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

} // namespace

QList<int> readPendingPackages(const QString &libraryFolder)
{
    QByteArray bytes;
    bool missing = false;
    QString error;
    if (!readSmallFile(listPath(libraryFolder), kMaxListSize, &bytes, &missing, &error))
        throw std::runtime_error(error.toStdString());
    return numbersIn(bytes);
}

bool writePendingPackages(const QString &libraryFolder, const QList<int> &numbers, QString *error,
                          SystemError *cause)
{
    if (numbers.isEmpty())
        return removeFileDurably(listPath(libraryFolder), error, cause);
    QByteArray text;
    for (const int number : numbers)
        text += QByteArray::number(number) + '\n';
    return writeFileDurably(listPath(libraryFolder), text, error, cause);
}

namespace {

// The list as it stands, before a change to it; false with the reason when
// it cannot be read.
bool readForChange(const QString &libraryFolder, QList<int> *numbers, QString *error, SystemError *cause)
{
    QByteArray bytes;
    bool missing = false;
    if (!readSmallFile(listPath(libraryFolder), kMaxListSize, &bytes, &missing, error, cause))
        return false;
    *numbers = numbersIn(bytes);
    return true;
}

} // namespace

bool addPendingPackage(const QString &libraryFolder, int number, QString *error, SystemError *cause)
{
    QList<int> numbers;
    if (!readForChange(libraryFolder, &numbers, error, cause))
        return false;
    if (numbers.contains(number))
        return true;
    numbers.append(number);
    std::sort(numbers.begin(), numbers.end());
    return writePendingPackages(libraryFolder, numbers, error, cause);
}

bool removePendingPackage(const QString &libraryFolder, int number, QString *error, SystemError *cause)
{
    QList<int> numbers;
    if (!readForChange(libraryFolder, &numbers, error, cause))
        return false;
    if (!numbers.removeOne(number))
        return true;
    return writePendingPackages(libraryFolder, numbers, error, cause);
}

} // namespace vexalo
