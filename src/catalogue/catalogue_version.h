#pragma once

namespace vexalo {

// The highest catalogue version the program acts on. Every version number
// stands for a request, a download and an installation: a manifest that
// announces more is unreadable, not a reason to stay busy for ever.
inline constexpr int kMaxCatalogueVersion = 10000;

// A version the program acts on: from 0 to kMaxCatalogueVersion. Below 0 a
// manifest is as unreadable as above the highest.
constexpr bool isUsableCatalogueVersion(int version)
{
    return version >= 0 && version <= kMaxCatalogueVersion;
}

} // namespace vexalo
