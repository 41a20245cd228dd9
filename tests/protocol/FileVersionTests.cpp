// The ELF version note: embedding it, finding it in 32- and 64-bit files, and surviving
// files that are truncated, garbled or carry no note.

#include "common/FileVersion.h"
#include "common/VersionNote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

// This test program carries a version of its own.
CALVO_EMBED_FILE_VERSION(2, 1, 0, 7);

namespace {

using TBytes = std::vector<uint8_t>;

// Stores value low byte first in width bytes starting at at, growing the vector with zeros when it
// is too short; for example Put(b, 0, 0x0102, 2) leaves 02 01 in b[0..1].
void Put(TBytes& bytes, size_t at, uint64_t value, int width) {
    if (bytes.size() < at + width)
        bytes.resize(at + width);
    for (int i = 0; i < width; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Lays out one ELF note: owner size counting the terminating zero, descriptor size and type as
// 32-bit fields, then the owner and the descriptor, each padded with zeros to a multiple of pad.
// For owner "Calvo" the size field is 6, and 12 + 6 = 18 bytes round up to 20 before the
// descriptor starts.
TBytes Note(const std::string& owner, uint32_t type, const TBytes& desc, size_t pad = 4) {
    TBytes note;
    Put(note, 0, owner.size() + 1, 4);
    Put(note, 4, desc.size(), 4);
    Put(note, 8, type, 4);
    note.insert(note.end(), owner.begin(), owner.end());
    note.push_back(0);
    // Rounds up to a multiple of pad: with pad 4, (18 + 3) / 4 * 4 = 20; with pad 8 it gives 24.
    note.resize((note.size() + pad - 1) / pad * pad);
    note.insert(note.end(), desc.begin(), desc.end());
    note.resize((note.size() + pad - 1) / pad * pad);
    return note;
}

// Four 32-bit little-endian version numbers followed by a zeroed text area of
// CALVO_VERSION_NOTE_TEXT_SIZE bytes; the descriptor size counts that area too, so the 12-byte
// descriptor in the "descriptor too short" case is rejected.
TBytes VersionDesc(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    TBytes desc;
    Put(desc, 0, a, 4);
    Put(desc, 4, b, 4);
    Put(desc, 8, c, 4);
    Put(desc, 12, d, 4);
    desc.resize(16 + CALVO_VERSION_NOTE_TEXT_SIZE);
    return desc;
}

TBytes Concat(std::initializer_list<TBytes> parts) {
    TBytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Describes the file BuildElf makes; the test tables list these fields by position: class, program
// table, section table, alignment, data byte, notes, extra size.
struct TElfSpec {
    bool f64 = true;
    bool fProgramHeader = true;
    bool fSectionHeader = true;
    uint32_t nAlign = 4;
    // Only the identification byte changes; BuildElf still writes every field little endian, so 2
    // gives a file whose values contradict its header.
    uint8_t bData = 1; // 1 = little endian
    TBytes notes;
    // Added to the note size written in both tables without adding bytes, so the declared block
    // runs past the end of the file.
    uint64_t nNoteSizeExtra = 0; // claimed size beyond the real notes
};

// A minimal ELF file: header, one PT_NOTE program header, a null and a SHT_NOTE section
// header, then the notes.
TBytes BuildElf(const TElfSpec& s) {
    // Sizes of the ELF header, one program header and one section header for the 64-bit and 32-bit
    // classes.
    const size_t ehSize = s.f64 ? 64 : 52;
    const size_t phSize = s.f64 ? 56 : 32;
    const size_t shSize = s.f64 ? 64 : 40;
    const size_t phOff = ehSize;
    const size_t shOff = phOff + phSize;
    // Notes begin after the header, one program header and two section headers, rounded up to 8:
    // 64-bit gives 64 + 56 + 128 = 248, 32-bit gives 52 + 32 + 80 = 164, which rounds up to 168.
    const size_t noteOff = (shOff + 2 * shSize + 7) / 8 * 8;
    const uint64_t noteSize = s.notes.size() + s.nNoteSizeExtra;
    TBytes f(noteOff);
    // Magic, class (2 for 64-bit, 1 for 32-bit), data encoding and version 1; the rest of the 16
    // identification bytes stay zero because f starts zero-filled.
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', uint8_t(s.f64 ? 2 : 1), s.bData, 1};
    std::copy(std::begin(ident), std::end(ident), f.begin());
    Put(f, 16, 3, 2);  // ET_DYN
    Put(f, 18, 62, 2); // machine
    Put(f, 20, 1, 4);
    const int w = s.f64 ? 8 : 4;
    // A disabled table gets offset 0 here and count 0 below, so the reader must reach the note
    // through the other table.
    const size_t at = s.f64 ? 32 : 28; // e_phoff, then e_shoff
    Put(f, at, s.fProgramHeader ? phOff : 0, w);
    Put(f, at + w, s.fSectionHeader ? shOff : 0, w);
    // e_ehsize, e_phentsize, e_phnum, e_shentsize and e_shnum follow each other as 2-byte fields.
    const size_t sizes = s.f64 ? 52 : 40; // e_ehsize ...
    Put(f, sizes, ehSize, 2);
    Put(f, sizes + 2, phSize, 2);
    Put(f, sizes + 4, s.fProgramHeader ? 1 : 0, 2);
    Put(f, sizes + 6, shSize, 2);
    // Section 0 is left all zero as the null section; section 1 describes the notes.
    Put(f, sizes + 8, s.fSectionHeader ? 2 : 0, 2);
    if (s.f64) {
        // 64-bit layouts: p_type at 0, p_offset at 8, p_filesz at 32, p_align at 48; sh_type at 4,
        // sh_offset at 24, sh_size at 32, sh_addralign at 48.
        Put(f, phOff + 0, 4, 4); // PT_NOTE
        Put(f, phOff + 8, noteOff, 8);
        Put(f, phOff + 32, noteSize, 8);
        Put(f, phOff + 48, s.nAlign, 8);
        const size_t sh = shOff + shSize;
        Put(f, sh + 4, 7, 4); // SHT_NOTE
        Put(f, sh + 24, noteOff, 8);
        Put(f, sh + 32, noteSize, 8);
        Put(f, sh + 48, s.nAlign, 8);
    } else {
        // 32-bit layouts: p_offset at 4, p_filesz at 16, p_align at 28; sh_offset at 16, sh_size
        // at 20, sh_addralign at 32.
        Put(f, phOff + 0, 4, 4);
        Put(f, phOff + 4, noteOff, 4);
        Put(f, phOff + 16, noteSize, 4);
        Put(f, phOff + 28, s.nAlign, 4);
        const size_t sh = shOff + shSize;
        Put(f, sh + 4, 7, 4);
        Put(f, sh + 16, noteOff, 4);
        Put(f, sh + 20, noteSize, 4);
        Put(f, sh + 32, s.nAlign, 4);
    }
    f.insert(f.end(), s.notes.begin(), s.notes.end());
    return f;
}

class FileVersionFile : public ::testing::Test {
  protected:
    std::string Write(const TBytes& bytes) {
        // The process id and a per-fixture counter give each written file its own name.
        const std::string path = ::testing::TempDir() + "calvo_fileversion_" +
                                 std::to_string(::getpid()) + "_" + std::to_string(m_nFiles++);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is read.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // Remembered so TearDown can delete the file.
        m_Paths.push_back(path);
        return path;
    }
    std::string TextOf(const TBytes& bytes) { return common::GetFileVersionText(Write(bytes)); }

    // Reads a whole file into memory; a file that cannot be opened gives an empty vector.
    static TBytes ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return TBytes(std::istreambuf_iterator<char>(in), {});
    }

    // Deletes every file this test wrote.
    void TearDown() override {
        for (const auto& path : m_Paths)
            std::remove(path.c_str());
    }

  private:
    int m_nFiles = 0;
    std::vector<std::string> m_Paths;
};

const TBytes kCalvoNote = Note("Calvo", 1, VersionDesc(3, 4, 5, 6));
// A note with another owner and type, used to show that foreign notes are passed over.
const TBytes kGnuNote = Note("GNU", 3, TBytes(20, 0xAB));

TEST_F(FileVersionFile, FoundInEitherClassAndTable) {
    struct {
        const char* sName;
        TElfSpec spec;
        const char* sText;
    } const cases[] = {
        {"64-bit, both tables", {true, true, true, 4, 1, kCalvoNote}, "3.4.5.006"},
        {"32-bit, both tables", {false, true, true, 4, 1, kCalvoNote}, "3.4.5.006"},
        {"64-bit, sections only", {true, false, true, 4, 1, kCalvoNote}, "3.4.5.006"},
        {"32-bit, segments only", {false, true, false, 4, 1, kCalvoNote}, "3.4.5.006"},
        {"after another note",
         {true, true, true, 4, 1, Concat({kGnuNote, kCalvoNote})},
         "3.4.5.006"},
        {"8-byte note alignment",
         {true, true, true, 8, 1,
          Concat({Note("GNU", 5, TBytes(12, 1), 8), Note("Calvo", 1, VersionDesc(3, 4, 5, 6), 8)})},
         "3.4.5.006"},
        {"four-digit build",
         {true, true, true, 4, 1, Note("Calvo", 1, VersionDesc(1, 0, 0, 1234))},
         "1.0.0.1234"},
        {"no note", {true, true, true, 4, 1, {}}, ""},
        {"other notes only", {true, true, true, 4, 1, kGnuNote}, ""},
        {"other owner", {true, true, true, 4, 1, Note("Calvi", 1, VersionDesc(3, 4, 5, 6))}, ""},
        {"other type", {true, true, true, 4, 1, Note("Calvo", 2, VersionDesc(3, 4, 5, 6))}, ""},
        {"descriptor too short", {true, true, true, 4, 1, Note("Calvo", 1, TBytes(12, 1))}, ""},
        {"big endian", {true, true, true, 4, 2, kCalvoNote}, ""},
        {"note block beyond the file", {true, true, true, 4, 1, kCalvoNote, 100}, ""},
    };
    // One file per case; the case name is printed when a result differs.
    for (const auto& c : cases)
        EXPECT_EQ(TextOf(BuildElf(c.spec)), c.sText) << c.sName;
}

TEST_F(FileVersionFile, DescriptorSizeBeyondItsBlock) {
    TBytes note = kCalvoNote;
    // A descriptor size near 2^32 claims far more than the note block holds; the file must then
    // give no text.
    Put(note, 4, 0xFFFFFFF0u, 4);
    EXPECT_EQ(TextOf(BuildElf({true, true, true, 4, 1, note})), "");
    // The second file is 32-bit and its owner size is also near 2^32.
    Put(note, 0, 0xFFFFFFF0u, 4); // and the owner's size
    EXPECT_EQ(TextOf(BuildElf({false, true, true, 4, 1, note})), "");
}

TEST_F(FileVersionFile, EmbeddedByTheHeader) {
    // Reads the running test binary through the Linux /proc/self/exe link; the macro at the top
    // embedded 2, 1, 0, 7.
    EXPECT_EQ(common::GetFileVersionText("/proc/self/exe"), "2.1.0.007");
}

TEST_F(FileVersionFile, NoFileOrNoElf) {
    // A missing file, a directory, an empty path, an empty file, a file of only identification
    // bytes and a file without ELF magic each give empty text.
    EXPECT_EQ(common::GetFileVersionText(::testing::TempDir() + "calvo-no-such-file"), "");
    EXPECT_EQ(common::GetFileVersionText(::testing::TempDir()), "");
    EXPECT_EQ(common::GetFileVersionText(""), "");
    EXPECT_EQ(TextOf({}), "");
    EXPECT_EQ(TextOf({0x7F, 'E', 'L', 'F', 2, 1, 1}), "");
    EXPECT_EQ(TextOf(TBytes(4096, 'x')), "");
}

TEST_F(FileVersionFile, TruncatedLibrary) {
    // MURIXB32_FILE is a path defined by the build to a library that carries a note with version
    // 1.27.2.002.
    const TBytes library = ReadAll(MURIXB32_FILE);
    ASSERT_GT(library.size(), 1024u);
    // The owner name followed by zeros up to its 8-byte padded length, so the search lands on the
    // note's owner field.
    const char owner[] = "Calvo\0\0\0";
    const auto note = std::search(library.begin(), library.end(), owner, owner + 8);
    ASSERT_NE(note, library.end());
    // The note's descriptor ends 8 + 40 bytes after its owner name.
    const size_t noteEnd = static_cast<size_t>(note - library.begin()) + 8 + 40;
    // Every length below 2048 bytes is tried, then every 509th: 2048, 2557, 3066 and so on.
    for (size_t len = 0; len < library.size(); len += len < 2048 ? 1 : 509) {
        const std::string text = TextOf(TBytes(library.begin(), library.begin() + len));
        // A cut before the descriptor's end must never yield text; after it, text may still be
        // missing if the tables the reader uses lie beyond the cut.
        if (len < noteEnd)
            EXPECT_EQ(text, "") << len;
        else
            EXPECT_TRUE(text.empty() || text == "1.27.2.002") << len << ": " << text;
    }
}

TEST_F(FileVersionFile, GarbledHeaders) {
    const TBytes library = ReadAll(MURIXB32_FILE);
    ASSERT_GT(library.size(), 64u);
    struct {
        size_t nAt;
        uint64_t nValue;
        int nWidth;
    } const edits[] = {
        {32, 0xFFFFFFFFFFFFFF00u, 8}, // e_phoff
        {40, 0xFFFFFFFFFFFFFF00u, 8}, // e_shoff
        {54, 0xFFFF, 2},              // e_phentsize
        {56, 0xFFFF, 2},              // e_phnum
        {58, 1, 2},                   // e_shentsize too small
        {60, 0xFFFF, 2},              // e_shnum
    };
    for (const auto& e : edits) {
        TBytes bytes = library;
        Put(bytes, e.nAt, e.nValue, e.nWidth);
        const std::string text = TextOf(bytes);
        // One broken table may leave the other still leading to the note, so either outcome is
        // accepted.
        EXPECT_TRUE(text.empty() || text == "1.27.2.002") << e.nAt << ": " << text;
    }
    // With both table offsets broken there is no path to the note.
    TBytes both = library;
    Put(both, 32, 0xFFFFFFFFFFFFFF00u, 8);
    Put(both, 40, 0xFFFFFFFFFFFFFF00u, 8);
    EXPECT_EQ(TextOf(both), "");
}

TEST_F(FileVersionFile, RandomGarbageBehindElfMagic) {
    // A fixed seed makes every run produce the same 300 files.
    std::mt19937 random(20260101);
    for (int i = 0; i < 300; ++i) {
        // Sizes from 64 to 4159 bytes, so the 64-byte header always fits.
        TBytes bytes(64 + random() % 4096);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(random());
        // Valid magic, a random class of 1 or 2 and little-endian data; every other byte stays
        // random.
        const uint8_t ident[] = {0x7F, 'E', 'L', 'F', uint8_t(1 + random() % 2), 1};
        std::copy(std::begin(ident), std::end(ident), bytes.begin());
        // Tables that point into the file make the walk go further.
        if (i % 2) {
            // On odd rounds e_phoff points somewhere inside the file and e_phnum (offset 56 or 44)
            // is 0..63, so program headers of random content are actually walked.
            Put(bytes, ident[4] == 2 ? 32 : 28, random() % bytes.size(), ident[4] == 2 ? 8 : 4);
            Put(bytes, ident[4] == 2 ? 56 : 44, random() % 64, 2);
        }
        // Random bytes never form the expected note, so each file must give empty text without
        // failing.
        EXPECT_EQ(TextOf(bytes), "") << i;
    }
}

} // namespace
