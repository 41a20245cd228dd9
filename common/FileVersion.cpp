/*
 * Reads a four-part version number from a note stored in a little-endian ELF file, 32- or 64-bit.
 * TElfFile gives bounds-checked reads at file offsets. ReadFileVersion checks the header, then
 * hands each note segment from the program headers to FindInNotes, and then each note section from
 * the section table. FindInNotes walks one note block and returns the version from the first note
 * with the expected type, owner and a descriptor of at least 16 bytes. GetFileVersionText formats
 * that result, or gives an empty string when no such note is found.
 */
#include "common/FileVersion.h"

#include "common/VersionNote.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace common {

namespace {

// These are the ELF type values for a note program header and a note section.
constexpr uint32_t kPtNote = 4;
constexpr uint32_t kShtNote = 7;
// Bounds against garbage headers: no real file comes near them.
constexpr uint32_t kMaxHeaders = 65535;
// A note block is read whole into memory, so blocks over 1 MiB are refused.
constexpr uint64_t kMaxNoteBlock = 1 << 20;

// These decode little-endian integers, the only byte order ReadFileVersion accepts.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint64_t U64(const uint8_t* p) {
    return U32(p) | uint64_t(U32(p + 4)) << 32;
}

class TElfFile {
  public:
    // The file size is measured once at open. It stays 0 when the file cannot be opened, so every
    // Read then fails.
    explicit TElfFile(const std::string& fileName) : m_File(fileName, std::ios::binary) {
        if (m_File) {
            m_File.seekg(0, std::ios::end);
            const std::streamoff size = m_File.tellg();
            m_nSize = size > 0 ? static_cast<uint64_t>(size) : 0;
        }
    }

    // The bound is checked as count > size - offset so that offset + count cannot overflow.
    // Example: size 100, offset 90 and count 20 fail because 20 > 10. clear() resets the
    // end-of-file state left by an earlier short read.
    bool Read(uint64_t offset, void* dest, uint64_t count) {
        if (!m_File || offset > m_nSize || count > m_nSize - offset)
            return false;
        m_File.clear();
        m_File.seekg(static_cast<std::streamoff>(offset));
        m_File.read(static_cast<char*>(dest), static_cast<std::streamsize>(count));
        return static_cast<uint64_t>(m_File.gcount()) == count;
    }

  private:
    std::ifstream m_File;
    uint64_t m_nSize = 0;
};

// Rounds up to a multiple of align, for example AlignUp(13, 4) = 16.
uint64_t AlignUp(uint64_t value, uint64_t align) {
    return (value + align - 1) / align * align;
}

// Walks the notes of one note segment or section. Name and descriptor start on 4-byte
// boundaries of the block, or on 8-byte ones in blocks aligned to 8.
std::optional<TFileVersion> FindInNotes(TElfFile& elf, uint64_t offset, uint64_t size,
                                        uint64_t align) {
    if (size == 0 || size > kMaxNoteBlock)
        return std::nullopt;
    std::vector<uint8_t> block(size);
    if (!elf.Read(offset, block.data(), size))
        return std::nullopt;
    const uint64_t pad = align == 8 ? 8 : 4;
    uint64_t pos = 0;
    // Each note starts with a 12-byte header holding name size, descriptor size and type. Example:
    // with nameSize 5 at pos 0, the name is at 12 and the descriptor at AlignUp(17, 4) = 20.
    while (size - pos >= 12) {
        const uint32_t nameSize = U32(&block[pos]);
        const uint32_t descSize = U32(&block[pos + 4]);
        const uint32_t type = U32(&block[pos + 8]);
        const uint64_t name = pos + 12;
        const uint64_t desc = AlignUp(name + nameSize, pad);
        const uint64_t next = AlignUp(desc + descSize, pad);
        // A note whose sizes reach past the block ends the walk of that block.
        if (desc > size || next > size)
            return std::nullopt;
        // nameSize must equal sizeof the owner, which for a string literal includes its
        // terminating NUL. The 16 descriptor bytes are four 32-bit fields: major, minor, release
        // and build.
        if (type == CALVO_VERSION_NOTE_TYPE && nameSize == sizeof(CALVO_VERSION_NOTE_OWNER) &&
            std::memcmp(&block[name], CALVO_VERSION_NOTE_OWNER, nameSize) == 0 && descSize >= 16) {
            const uint8_t* p = &block[desc];
            return TFileVersion{U32(p), U32(p + 4), U32(p + 8), U32(p + 12)};
        }
        pos = next;
    }
    return std::nullopt;
}

} // namespace

std::optional<TFileVersion> ReadFileVersion(const std::string& fileName) {
    TElfFile elf(fileName);
    uint8_t header[64] = {};
    static const uint8_t kMagic[4] = {0x7F, 'E', 'L', 'F'};
    // 52 bytes is the ELF32 header size. Byte 4 gives the class, where 1 is 32-bit and 2 is
    // 64-bit, and byte 5 must be 1, for little-endian.
    if (!elf.Read(0, header, 52) || std::memcmp(header, kMagic, 4) != 0)
        return std::nullopt;
    const bool is64 = header[4] == 2;
    // A 64-bit header is read again in full, at 64 bytes, before its fields are used.
    if ((header[4] != 1 && !is64) || header[5] != 1 || (is64 && !elf.Read(0, header, 64)))
        return std::nullopt;

    const uint64_t phOff = is64 ? U64(header + 32) : U32(header + 28);
    const uint64_t shOff = is64 ? U64(header + 40) : U32(header + 32);
    const uint16_t phEntSize = U16(header + (is64 ? 54 : 42));
    const uint16_t phNum = U16(header + (is64 ? 56 : 44));
    const uint16_t shEntSize = U16(header + (is64 ? 58 : 46));
    const uint16_t shNum = U16(header + (is64 ? 60 : 48));

    // Program headers first: they survive stripping of the section table.
    const unsigned phNeed = is64 ? 56 : 32;
    // Tables whose entries are shorter than the fields read are skipped. kMaxHeaders caps the loop
    // even when phNum is garbage.
    if (phOff != 0 && phEntSize >= phNeed) {
        for (uint32_t i = 0; i < phNum && i < kMaxHeaders; ++i) {
            uint8_t ph[56];
            // An entry outside the file ends the scan of that table.
            if (!elf.Read(phOff + uint64_t(i) * phEntSize, ph, phNeed))
                break;
            if (U32(ph) != kPtNote)
                continue;
            const uint64_t offset = is64 ? U64(ph + 8) : U32(ph + 4);
            const uint64_t size = is64 ? U64(ph + 32) : U32(ph + 16);
            const uint64_t align = is64 ? U64(ph + 48) : U32(ph + 28);
            if (auto version = FindInNotes(elf, offset, size, align))
                return version;
        }
    }
    // The section table is searched only when no program-header note held the version.
    const unsigned shNeed = is64 ? 64 : 40;
    if (shOff != 0 && shEntSize >= shNeed) {
        for (uint32_t i = 0; i < shNum && i < kMaxHeaders; ++i) {
            uint8_t sh[64];
            if (!elf.Read(shOff + uint64_t(i) * shEntSize, sh, shNeed))
                break;
            if (U32(sh + 4) != kShtNote)
                continue;
            const uint64_t offset = is64 ? U64(sh + 24) : U32(sh + 16);
            const uint64_t size = is64 ? U64(sh + 32) : U32(sh + 20);
            const uint64_t align = is64 ? U64(sh + 48) : U32(sh + 32);
            if (auto version = FindInNotes(elf, offset, size, align))
                return version;
        }
    }
    return std::nullopt;
}

std::string GetFileVersionText(const std::string& fileName) {
    const auto version = ReadFileVersion(fileName);
    if (!version)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%03u", unsigned(version->nMajor),
                  unsigned(version->nMinor), unsigned(version->nRelease),
                  unsigned(version->nBuild));
    return text;
}

} // namespace common
