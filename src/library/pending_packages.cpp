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

} // namespace

QList<int> readPendingPackages(const QString &libraryFolder)
{
    QByteArray bytes;
    bool missing = false;
    QString error;
    if (!readSmallFile(listPath(libraryFolder), kMaxListSize, &bytes, &missing, &error))
        throw std::runtime_error(error.toStdString());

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

bool writePendingPackages(const QString &libraryFolder, const QList<int> &numbers, QString *error)
{
    if (numbers.isEmpty())
        return removeFileDurably(listPath(libraryFolder), error);
    QByteArray text;
    for (const int number : numbers)
        text += QByteArray::number(number) + '\n';
    return writeFileDurably(listPath(libraryFolder), text, error);
}

namespace {

// The list as it stands, before a change to it; false with the reason when
// it cannot be read.
bool readForChange(const QString &libraryFolder, QList<int> *numbers, QString *error)
{
    try {
        *numbers = readPendingPackages(libraryFolder);
        return true;
    } catch (const std::exception &failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
}

} // namespace

bool addPendingPackage(const QString &libraryFolder, int number, QString *error)
{
    QList<int> numbers;
    if (!readForChange(libraryFolder, &numbers, error))
        return false;
    if (numbers.contains(number))
        return true;
    numbers.append(number);
    std::sort(numbers.begin(), numbers.end());
    return writePendingPackages(libraryFolder, numbers, error);
}

bool removePendingPackage(const QString &libraryFolder, int number, QString *error)
{
    QList<int> numbers;
    if (!readForChange(libraryFolder, &numbers, error))
        return false;
    if (!numbers.removeOne(number))
        return true;
    return writePendingPackages(libraryFolder, numbers, error);
}

} // namespace vexalo
