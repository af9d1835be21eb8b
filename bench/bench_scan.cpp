// Scans a folder of 10,000 files in process, against find(1) as a whole process.
#include "bench_util.h"
#include "library/folder_manager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

int main()
{
    QTemporaryDir root;
    const QString folder = root.path();
    // 9,000 videos and 1,000 other files, the sort of mix a library holds.
    for (int i = 0; i < 10000; ++i) {
        const QString name = i % 10 == 9 ? QStringLiteral("notes %1.txt").arg(i)
                                         : QStringLiteral("Artiste %1 - Chanson %1.mp4").arg(i);
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(QByteArray(i % 97, 'x'));
    }

    int listed = 0;
    const double scan = bench::medianSeconds(15, [&] {
        listed = vexalo::FolderManager::scanFolder(folder).songs.count();
    });
    const QStringList findArgs{folder, "-maxdepth", "1", "-name", "*.mp4", "-printf", "%s %f\\n"};
    const double find = bench::medianSeconds(15, [&] { bench::runProcess("find", findArgs); });

    std::printf("scanned %d videos: scan %.2f ms, find %.2f ms (medians of 15)\n", listed, scan * 1e3,
                find * 1e3);
    std::printf("scan ratio_vs_find=%.3f\n", scan / find);
    return listed == 9000 ? 0 : 1;
}
