#pragma once
// Reads the version record that common/VersionNote.h embeds in an ELF file, from the file
// itself (the file is never loaded).

#include <cstdint>
#include <optional>
#include <string>

namespace common {

struct TFileVersion {
    uint32_t nMajor = 0;
    uint32_t nMinor = 0;
    uint32_t nRelease = 0;
    uint32_t nBuild = 0;
};

// The four version numbers, or nothing when the file is no readable little-endian ELF file
// (32- or 64-bit) or carries no version record.
std::optional<TFileVersion> ReadFileVersion(const std::string& fileName);

// The version as "%d.%d.%d.%0.3d" (so 1.27.2.2 reads "1.27.2.002"), or "" when there is none.
std::string GetFileVersionText(const std::string& fileName);

} // namespace common
