#pragma once
// The 8-bit code page of DBC files (Windows-1252) and line-end handling.

#include <QByteArray>
#include <QString>

namespace dbc {

class TTextPool;

// Pool: where a short text takes its room (see TTextPool); none, its own.
QString DecodeWindows1252(const char* data, qsizetype size, TTextPool* pool = nullptr);
// Characters of the code page map back to their byte; other characters up to
// U+00FF are written as that byte, anything else as '?'.
QByteArray EncodeWindows1252(const QString& text);

// True when every character is one of the code page, so that it reads back as
// itself from the byte it is written as.
bool FitsWindows1252(const QString& text);

// True when any character is above U+00FF.
bool HasCharAboveLatin1(const QString& text);

// Splits at CR LF, lone CR and lone LF and ends every line, the last one
// included, with CR LF. An empty text stays empty.
QString NormaliseLineEnds(const QString& text);
QByteArray NormaliseLineEnds(const QByteArray& bytes);

} // namespace dbc
