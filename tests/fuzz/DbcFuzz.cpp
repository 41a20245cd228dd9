// libFuzzer target: the tokenizer in both encodings, then the reader, the
// writer and the reader again on arbitrary bytes.

#include "dbc/DBCFile.h"
#include "dbc/Parser.h"

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

void Tokenize(const QByteArray& bytes, dbc::TUnicodeType type) {
    try {
        dbc::TDBCParser p = dbc::TDBCParser::FromEncoded(bytes, type, dbc::TFormatSettings{});
        for (int i = 0; i < 1000000 && p.Token() != dbc::tokEnd; ++i) {
            (void)p.TokenString();
            if (p.Token() == dbc::tokInteger) {
                int64_t v = 0;
                (void)p.SafeTokenInt64(v);
            }
            if (p.Token() == dbc::tokFloat) {
                try {
                    (void)p.TokenFloat();
                } catch (const std::exception&) {
                }
            }
            p.NextToken();
        }
    } catch (const dbc::EParserError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Tokenize(bytes, dbc::btNoUnicode);
    Tokenize(bytes, dbc::btUTF8);
    try {
        dbc::TDBCFile first;
        first.LoadFromData(bytes, QString());
        for (dbc::TSymbol& s : first.SymbolObjects().GlSyms)
            s.fSelected = true;
        const QByteArray written = first.SaveToData(QStringLiteral("fuzz"));
        dbc::TDBCFile second;
        second.LoadFromData(written, QString());
    } catch (const std::exception&) {
        // Conversion and range errors are how the reader reports bad numbers.
    }
    return 0;
}
