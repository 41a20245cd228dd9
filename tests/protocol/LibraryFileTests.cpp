// The built libmurixb32.so as a file: its exports, what it links against, its version.

#include "common/FileVersion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

// Runs the command through the shell and returns all it wrote to stdout, which includes stderr
// only because every caller adds 2>&1. If popen fails the result is an empty string, and the
// pclose deleter closes the pipe and waits for the child when the function returns.
std::string RunCommand(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::string output;
    char chunk[4096];
    // fread returns 0 at end of stream or on a read error, and either one ends the loop.
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe.get())) > 0;)
        output.append(chunk, n);
    return output;
}

TEST(MurixLibraryFile, ExportsExactlyTheNineEntryPoints) {
    // MURIXB32_FILE is a string literal spliced into the command, and the single quotes keep a
    // path with spaces as one shell word. Each line of the listing reads address, type letter,
    // name.
    const std::string listing = RunCommand("nm -D --defined-only '" MURIXB32_FILE "' 2>&1");
    std::set<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string address, type, name;
        words >> address >> type >> name;
        // A line with fewer than three words, such as an nm error message, leaves name empty and
        // stops the test with the whole listing attached.
        ASSERT_FALSE(name.empty()) << "unexpected nm output: " << listing;
        names.insert(name);
    }
    const std::set<std::string> expected = {
        "MURIX_DETECTAnswer", "MURIX_Init",  "MURIX_InitiateDETECT",
        "MURIX_RcvMessage",   "MURIX_Read",  "MURIX_Server",
        "MURIX_StepTimer",    "MURIX_Write", "MURIX_WriteStatus"};
    // Comparing sets fails on any extra or missing export, and a name listed twice counts once.
    EXPECT_EQ(names, expected);
}

// Only the C library. A sanitizer build links the sanitizer runtimes and what they need
// besides; there the test below still checks the names the library itself imports.
TEST(MurixLibraryFile, NeedsOnlyTheCLibrary) {
    if (CALVO_SANITIZED)
        GTEST_SKIP() << "sanitizer runtimes add libraries";
    // -W keeps each dynamic entry on one line, so the line-by-line scan below sees whole entries.
    const std::string dynamic = RunCommand("readelf -dW '" MURIXB32_FILE "' 2>&1");
    // Requiring SONAME shows that readelf actually printed a dynamic section, so empty or error
    // output cannot pass the NEEDED loop with nothing checked.
    ASSERT_NE(dynamic.find("SONAME"), std::string::npos) << dynamic;
    std::istringstream lines(dynamic);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(NEEDED)") == std::string::npos)
            continue;
        const auto open = line.find('[');
        const auto close = line.find(']');
        ASSERT_NE(open, std::string::npos) << line;
        EXPECT_EQ(line.substr(open + 1, close - open - 1), "libc.so.6");
    }
}

TEST(MurixLibraryFile, ImportsNothingFromTheCppLibrary) {
    const std::string listing = RunCommand("nm -D --undefined-only '" MURIXB32_FILE "' 2>&1");
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string type, name;
        words >> type >> name;
        // Drops a symbol version suffix, so "name@VERSION" is compared as "name".
        const std::string plain = name.substr(0, name.find('@'));
        const bool fromLibc = plain == "__cxa_finalize" || plain == "__cxa_atexit";
        // rfind(prefix, 0) == 0 tests for a prefix, and _Z starts every Itanium-mangled C++
        // symbol.
        EXPECT_NE(plain.rfind("_Z", 0), 0u) << name;
        // __cxa_finalize and __cxa_atexit are exempt because the C library provides them, while
        // every other __cxa_ name belongs to the C++ runtime.
        EXPECT_TRUE(fromLibc || plain.rfind("__cxa_", 0) != 0) << name;
        EXPECT_NE(plain.rfind("__gxx_", 0), 0u) << name;
    }
}

TEST(MurixLibraryFile, CarriesFileVersion) {
    const auto version = common::ReadFileVersion(MURIXB32_FILE);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->nMajor, 1u);
    EXPECT_EQ(version->nMinor, 27u);
    EXPECT_EQ(version->nRelease, 2u);
    EXPECT_EQ(version->nBuild, 2u);
    // The text form pads the build number to three digits, so build 2 prints as 002.
    EXPECT_EQ(common::GetFileVersionText(MURIXB32_FILE), "1.27.2.002");
}

} // namespace
