#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace vexalo {

// The user's home folder: USERPROFILE, or HOME when USERPROFILE is absent.
// A present but empty USERPROFILE is used as it is. When neither variable is
// set, the account's home folder from the system's user database is used;
// nothing is returned only when that is unknown too.
std::optional<QString> homeFolder();

// <home>/Documents/VexaloKaraokeVideos, joined with "/" and not normalised.
// Built afresh at every call.
std::optional<QString> libraryFolderPath();

// The library folder path followed by "/" and the file's name.
std::optional<QString> libraryFilePath(const QString &fileName);

// Every path below a library folder is made here: the folder, "/", the name.
QString pathInLibrary(const QString &libraryFolder, const QString &fileName);

// Names of what the program keeps in the library folder besides videos.
inline constexpr char16_t kLocalManifestName[] = u"update.json";
inline constexpr char16_t kStagingFolderName[] = u"__tmp_extract__";
inline constexpr char16_t kPendingPackagesName[] = u"update.pending";
// "k{number}.zip", in decimal without leading zeros.
QString packageFileName(int number);

// How names in the library folder compare: without case on Windows, whose
// file systems ignore it ("Chanson.MP4" is a video there, "K3.ZIP" is
// package 3's file), with case elsewhere.
#ifdef Q_OS_WIN
inline constexpr Qt::CaseSensitivity kFileNameCase = Qt::CaseInsensitive;
#else
inline constexpr Qt::CaseSensitivity kFileNameCase = Qt::CaseSensitive;
#endif

// Whether a file's name (or path) is a video's: it ends with ".mp4".
bool isVideoFileName(const QString &name, Qt::CaseSensitivity nameCase = kFileNameCase);
// The package whose file is named name: "k12.zip" gives 12; 0 for any other
// name (leading zeros, another extension, a path).
int packageNumberOfFileName(const QString &name, Qt::CaseSensitivity nameCase = kFileNameCase);

} // namespace vexalo
