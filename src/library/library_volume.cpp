#include "library/library_volume.h"

#include "library/library_folder.h"
#include "platform/file_system.h"

#include <QDebug>
#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace vexalo {

namespace {

// Nothing for a volume with a journal, or when the volume cannot be told.
// Waits on the file system.
std::optional<QString> libraryVolumeWarning(const QString &libraryFolder)
{
    platform::Volume volume;
    int error = 0;
    if (!platform::volumeOf(libraryFolder.toStdString(), volume, &error) || !volume.withoutJournal)
        return std::nullopt;
    return QStringLiteral("Le dossier des chansons %1 est sur un disque %2, sans journal (une clé USB, une carte "
                          "mémoire) : une coupure de courant ou un retrait du disque pendant une installation peut "
                          "y perdre une chanson ou laisser un paquet à moitié installé.")
        .arg(QDir::toNativeSeparators(libraryFolder), QString::fromStdString(volume.fileSystem));
}

} // namespace

void warnAboutLibraryVolume()
{
    const std::optional<QString> folder = libraryFolderPath();
    if (!folder)
        return;
    // Nothing waits for it: the warning goes to the log when it is known.
    (void)QtConcurrent::run([folder = *folder] {
        if (const std::optional<QString> warning = libraryVolumeWarning(folder))
            qWarning().noquote() << *warning;
    });
}

} // namespace vexalo
