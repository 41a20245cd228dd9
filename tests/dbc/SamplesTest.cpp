// Every DBC file of the sample folder: read it, write every message (A), read
// A and write it again (B). A and B must be byte-identical and describe the
// same messages and signals. Prints what was read from each file so that a
// file read as nearly empty stands out.

#include "DocCompare.h"

#include "dbc/DBCFile.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <gtest/gtest.h>

using namespace dbc;

namespace {

struct TCounts {
    size_t messages = 0;
    size_t signalCount = 0;
};

TCounts Count(const TSymObject& doc) {
    TCounts c;
    c.messages = doc.GlSyms.size();
    for (const TSymbol& s : doc.GlSyms) {
        c.signalCount += s.Mux.GlVars.size();
        for (const TMultiplexer& m : s.Mux.Muxs)
            c.signalCount += m.Vars.size();
    }
    return c;
}

// Statements that start a line, as a rough measure of what the file holds.
TCounts CountLines(const QByteArray& bytes) {
    TCounts c;
    for (const QByteArray& line : bytes.split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.startsWith("BO_ "))
            ++c.messages;
        else if (t.startsWith("SG_ "))
            ++c.signalCount;
    }
    return c;
}

} // namespace

TEST(DbcSamples, ReadWriteReadIsStable) {
    const QDir dir(QStringLiteral(CALVO_DBC_SAMPLES_DIR));
    const QStringList files = dir.entryList({"*.dbc", "*.DBC"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << "no sample files in " << CALVO_DBC_SAMPLES_DIR;
    std::printf("%-32s %9s %9s %12s %12s %s\n", "file", "messages", "signals", "BO_ lines",
                "SG_ lines", "");
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.filePath(name);
        QFile raw(path);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        const TCounts lines = CountLines(raw.readAll());

        TDBCFile first;
        first.LoadFromFile(path, QString());
        ASSERT_TRUE(first.Opened());
        EXPECT_TRUE(first.OpenResult()) << first.LastError().toStdString();
        for (TSymbol& s : first.SymbolObjects().GlSyms)
            s.fSelected = true;
        const QByteArray a = first.SaveToData(QString());

        TDBCFile second;
        second.LoadFromData(a, QString());
        ASSERT_TRUE(second.OpenResult()) << second.LastError().toStdString();
        for (TSymbol& s : second.SymbolObjects().GlSyms)
            s.fSelected = true;
        const QByteArray b = second.SaveToData(QString());

        EXPECT_TRUE(a == b) << "second write differs";
        dbctest::ExpectSameDocument(first.SymbolObjects(), second.SymbolObjects());

        const TCounts read = Count(first.SymbolObjects());
        const bool sparse =
            read.messages * 2 < lines.messages || read.signalCount * 2 < lines.signalCount;
        std::printf("%-32s %9zu %9zu %12zu %12zu %s\n", qPrintable(name), read.messages,
                    read.signalCount, lines.messages, lines.signalCount,
                    sparse ? "<-- read far less than the file holds" : "");
    }
    std::fflush(stdout);
}
