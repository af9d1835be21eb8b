// The archive entry-name normaliser on any name. Besides crashes, a path it
// gives must stay inside the extraction folder on Linux and on Windows alike.
#include "library/archive_entry_path.h"
#include "fuzz_check.h"

#include <QStringList>

#include <cstdint>

namespace {

bool hasDriveLetter(const QString &path)
{
    return path.size() >= 2 && path.at(1) == u':' && path.at(0).isLetter();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Names reach the normaliser decoded from UTF-8, as the extraction reads them.
    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const QString last = vexalo::lastPathComponent(name);
    FUZZ_CHECK(!last.contains(u'/') && !last.contains(u'\\'), "last component holds a separator");
    FUZZ_CHECK(name.endsWith(last), "last component is not the end of the path");

    QString reason;
    const std::optional<QString> relative = vexalo::relativeEntryPath(name, &reason);
    if (!relative) {
        FUZZ_CHECK(!reason.isEmpty(), "refused without a reason");
        return 0;
    }
    const QString &path = *relative;
    FUZZ_CHECK(!path.contains(u'\\'), "backslash in the path");
    FUZZ_CHECK(!path.contains(QChar(0)), "NUL in the path");
    FUZZ_CHECK(!path.startsWith(u'/'), "absolute path");
    FUZZ_CHECK(!hasDriveLetter(path), "path starts with a drive letter");
    FUZZ_CHECK(path.toUtf8().size() <= vexalo::kMaxEntryNameBytes, "path longer than the limit");
    if (!path.isEmpty()) {
        const QStringList parts = path.split(u'/');
        FUZZ_CHECK(parts.size() <= vexalo::kMaxEntryNameComponents, "path deeper than the limit");
        for (const QString &part : parts) {
            FUZZ_CHECK(!part.isEmpty(), "empty component");
            FUZZ_CHECK(part != u"." && part != u"..", "dot component");
        }
        FUZZ_CHECK(vexalo::lastPathComponent(path) == parts.last(), "last component differs from the path's own");
    }
    // A normalised path is its own normal form.
    const std::optional<QString> again = vexalo::relativeEntryPath(path);
    FUZZ_CHECK(again && *again == path, "normalising a normalised path changes it");
    return 0;
}
