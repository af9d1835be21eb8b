// What the names of file systems tell, on every system.
#include "platform/file_system.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace vexalo::platform {

bool isFatFamily(const std::string &fileSystem)
{
    // As Windows names them (GetVolumeInformationW), and as Linux does.
    static constexpr std::array<std::string_view, 7> kFat{"fat", "fat12", "fat16", "fat32", "exfat", "vfat", "msdos"};
    std::string name = fileSystem;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(kFat.begin(), kFat.end(), name) != kFat.end();
}

} // namespace vexalo::platform
