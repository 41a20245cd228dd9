// libFuzzer target: whatever the reader takes from the input must survive a
// copy. The written file must read without error into a document of the same
// meaning, and writing that document again must give the same bytes.

#include "dbc/DBCFile.h"
#include "tests/dbc/DocMeaning.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

void SelectAll(dbc::TDBCFile& file) {
    for (dbc::TSymbol& s : file.SymbolObjects().GlSyms)
        s.fSelected = true;
}

[[noreturn]] void Fail(const char* what, const QByteArray& a, const QByteArray& b) {
    std::fprintf(stderr, "round trip: %s\n--- first ---\n%s\n--- second ---\n%s\n", what,
                 a.constData(), b.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    dbc::TDBCFile first;
    try {
        first.LoadFromData(input, QString());
    } catch (const std::exception&) {
        return 0; // numbers the reader refuses: nothing was read
    }
    SelectAll(first);
    const QByteArray written = first.SaveToData(QStringLiteral("fuzz"));

    dbc::TDBCFile second;
    try {
        second.LoadFromData(written, QString());
    } catch (const std::exception& e) {
        Fail(e.what(), written, QByteArray());
    }
    if (!second.OpenResult())
        Fail(second.LastError().toUtf8().constData(), written, QByteArray());
    SelectAll(second);
    const QString meaning = dbctest::DocumentMeaning(first.SymbolObjects());
    const QString meaningBack = dbctest::DocumentMeaning(second.SymbolObjects());
    if (meaning != meaningBack)
        Fail("the copy means something else", meaning.toUtf8(), meaningBack.toUtf8());
    const QByteArray rewritten = second.SaveToData(QStringLiteral("fuzz"));
    if (rewritten != written)
        Fail("the second copy differs", written, rewritten);
    return 0;
}
