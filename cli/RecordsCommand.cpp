// calvo-cli records: the protocol records of a configuration in hex.

#include "cli/CanConnection.h"
#include "cli/CommandHelp.h"
#include "cli/Commands.h"
#include "config/SymbolsObject.h"
#include "records/DetectNode.h"
#include "records/TransmitRecords.h"

#include <QCommandLineParser>
#include <cstdio>
#include <exception>

namespace cli {
namespace {

// Builds one record line: the service number as two hex digits, then the info text and a colon,
// then each data byte as " XX". Example: service 5, info "X", bytes 0x01 and 0xAB give "05 X: 01
// AB".
QString RecordLine(const TSendServiceRecord& record) {
    QString line = QString::asprintf("%.2X ", record.ServiceNo()) + record.Info() + ":";
    for (int32_t i = 0; i < record.RecordSize(); ++i)
        line += QString::asprintf(" %.2X", record.RecordData()[static_cast<size_t>(i)]);
    return line;
}

} // namespace

// Exit code 2 means bad options, 1 means a failed load or an exception while building the records,
// and 0 means every record was printed.
int RunRecordsCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Prints the protocol records of a configuration, one line per record.");
    parser.addHelpOption();
    const QCommandLineOption longOption("long", "Use the long record form (MURIX protocol 2.0).");
    const QCommandLineOption moduleOption("module", "Module number N (default 1).", "N", "1");
    const QCommandLineOption dbcOption("dbc", "Configuration saved by Calvo as a .dbc file.",
                                       "FILE");
    parser.addOptions({longOption, moduleOption, dbcOption});
    if (!parser.parse(QStringList{"calvo-cli records"} + args)) {
        std::fprintf(stderr, "calvo-cli records: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet("help")) {
        std::fputs(qPrintable(CommandHelp(parser, "records")), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "calvo-cli records: unexpected argument '%s'\n",
                     qPrintable(parser.positionalArguments().first()));
        return 2;
    }
    bool isNumber = false;
    if (const QString repeated = RepeatedOption(parser); !repeated.isEmpty()) {
        std::fprintf(stderr, "calvo-cli records: --%s is given more than once\n",
                     qPrintable(repeated));
        return 2;
    }
    // The option defaults to "1", and non-numeric text is rejected. No range is checked here.
    const int moduleNo = parser.value(moduleOption).toInt(&isNumber);
    if (!isNumber) {
        std::fprintf(stderr, "calvo-cli records: --module needs a number, not '%s'\n",
                     qPrintable(parser.value(moduleOption)));
        return 2;
    }

    TSymbolsObject symbols(3, 4, 1, 8);
    if (parser.isSet(dbcOption)) {
        QString error;
        if (!symbols.LoadFromFile(parser.value(dbcOption), error)) {
            std::fprintf(stderr, "calvo-cli records: %s: %s\n", qPrintable(parser.value(dbcOption)),
                         qPrintable(error));
            return 1;
        }
    }
    // The long form is set before SendConfig so the records are built in that form.
    symbols.SetMustSendAsExtended(parser.isSet(longOption));

    // sendConfig collects the records that SendConfig builds. They are read back from it below.
    TSendConfig sendConfig;
    symbols.SetTransmission(&sendConfig, nullptr);
    TDetectNode node;
    node.SetModulNO(QString::number(moduleNo));
    // The target ID is the node type times 64 plus the module number. For example, node type 1 and
    // module 2 give 66.
    node.SetTargetID(QString::number(symbols.Hardware().nNodeType * 64 + moduleNo));
    // Any std::exception while building the records ends the command with code 1, and nothing is
    // printed to stdout.
    try {
        symbols.SendConfig(&node);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "calvo-cli records: %s\n", error.what());
        return 1;
    }

    // Records are printed service by service, in the order each service holds them.
    for (int32_t s = 0; s < sendConfig.ServiceCount(); ++s) {
        const TSendService& service = *sendConfig.Service(s);
        for (int32_t r = 0; r < service.RecordCount(); ++r)
            std::printf("%s\n", qPrintable(RecordLine(*service.Record(r))));
    }
    return 0;
}

} // namespace cli
