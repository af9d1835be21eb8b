#include "library/package_presence.h"

#include "library/folder_listing.h"
#include "library/library_folder.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace vexalo {

namespace {

QStringList entryNames(const QString &folder)
{
    QStringList names;
    QString error;
    if (!forEachFolderEntry(folder, [&](const QString &name) { names.append(name); }, &error))
        throw std::runtime_error(QStringLiteral("impossible de lister le dossier %1").arg(error).toStdString());
    return names;
}

} // namespace

QSet<int> packagesNamedIn(const QString &entryName)
{
    // "k" and a whole run of digits, written without leading zeros: that run
    // is the one number "k{i}" can stand for at that place.
    QSet<int> numbers;
    if (!isVideoFileName(entryName))
        return numbers;
    static const QRegularExpression pattern(QStringLiteral("k([1-9][0-9]*)(?![0-9])"));
    for (auto it = pattern.globalMatch(entryName); it.hasNext();) {
        bool fits = false;
        const int number = it.next().captured(1).toInt(&fits);
        if (fits)
            numbers.insert(number);
    }
    return numbers;
}

bool nameStandsForPackage(const QString &entryName, int number)
{
    return packagesNamedIn(entryName).contains(number);
}

QList<int> missingPackages(const QString &libraryFolder, int first, int last)
{
    QList<int> missing;
    if (first > last)
        return missing;
    // One listing serves every number: nothing changes the folder meanwhile.
    QSet<int> present;
    for (const QString &name : entryNames(libraryFolder)) {
        if (const int number = packageNumberOfFileName(name))
            present.insert(number);
        present.unite(packagesNamedIn(name));
    }
    for (int i = first; i <= last; ++i) {
        if (!present.contains(i))
            missing.append(i);
    }
    return missing;
}

QList<int> leftoverPackages(const QString &libraryFolder)
{
    QList<int> numbers;
    for (const QString &name : entryNames(libraryFolder)) {
        const int number = packageNumberOfFileName(name);
        if (number > 0 && entryKind(pathInLibrary(libraryFolder, name)) == EntryKind::File)
            numbers.append(number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

} // namespace vexalo
