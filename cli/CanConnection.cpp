#include "cli/CanConnection.h"

#include <cstdio>

namespace cli {

bool ParseNumber(const QString& text, long low, long high, long& value) {
    QString digits = text.trimmed();
    int base = 10;
    if (digits.startsWith("0x", Qt::CaseInsensitive)) {
        digits = digits.mid(2);
        base = 16;
    } else if (digits.startsWith('$')) {
        digits = digits.mid(1);
        base = 16;
    }
    bool ok = false;
    value = digits.toLong(&ok, base);
    return ok && value >= low && value <= high;
}

std::unique_ptr<TTARVOClient> ConnectCan(const QCommandLineParser& parser,
                                         const CanConnectionOptions& options, const char* command) {
    long hardware = 0;
    long bitrate = 0;
    if (!ParseNumber(parser.value(options.hardware), 1, 16, hardware)) {
        std::fprintf(stderr, "calvo-cli %s: --hardware needs a handle 1..16\n", command);
        return nullptr;
    }
    if (!ParseNumber(parser.value(options.bitrate), 0, 0xFFFF, bitrate)) {
        std::fprintf(stderr, "calvo-cli %s: --bitrate needs a bus-timing code 0..0xFFFF\n",
                     command);
        return nullptr;
    }
    // The driver wants a window handle to notify; a console program has none,
    // and any non-zero value keeps it content.
    auto client = std::make_unique<TTARVOClient>("Calvo", 1);
    if (!client->DriverInstalled())
        return nullptr; // the client has said why
    const QString family = parser.value(options.family);
    client->SetDevice(family.toStdString());
    if (client->Device() != family.toStdString()) {
        std::fprintf(stderr, "calvo-cli %s: the driver family '%s' is not installed\n", command,
                     qPrintable(family));
        return nullptr;
    }
    client->SetHwHandle(static_cast<uint8_t>(hardware));
    client->SetHwBaud(static_cast<uint16_t>(bitrate));
    client->SetConnectionType(ctHardware);
    client->Connect();
    if (!client->IsConnected() && !client->ConnectionProblem().empty()) {
        std::fprintf(stderr, "calvo-cli %s: %s\n", command, client->ConnectionProblem().c_str());
        return nullptr;
    }
    if (!client->IsConnected()) {
        std::fprintf(stderr, "calvo-cli %s: can't connect to hardware %ld of '%s': %s\n", command,
                     hardware, qPrintable(family), client->GetLastErrorText().c_str());
        return nullptr;
    }
    return client;
}

} // namespace cli
