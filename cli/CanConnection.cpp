#include "cli/CanConnection.h"

#include "common/HexCode.h"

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

QString RepeatedOption(const QCommandLineParser& parser) {
    const QStringList names = parser.optionNames();
    for (int i = 0; i < names.size(); ++i)
        if (names.indexOf(names[i], i + 1) > i)
            return names[i];
    return QString();
}

bool ParseCanOptions(const QCommandLineParser& parser, const CanConnectionOptions& options,
                     const char* command, CanSettings& settings) {
    long hardware = 0;
    uint16_t bitrate = 0;
    if (!ParseNumber(parser.value(options.hardware), 1, 16, hardware)) {
        std::fprintf(stderr, "calvo-cli %s: --hardware needs a handle 1..16, not '%s'\n", command,
                     qPrintable(parser.value(options.hardware)));
        return false;
    }
    if (common::ParseHexCode16(parser.value(options.bitrate), bitrate) !=
        common::HexCodeError::None) {
        std::fprintf(stderr,
                     "calvo-cli %s: --bitrate needs a bus-timing code 0..0xFFFF, not '%s'\n",
                     command, qPrintable(parser.value(options.bitrate)));
        return false;
    }
    const QString family = parser.value(options.family);
    static const QStringList kFamilies = {"orvican",   "tarvo_isa",  "tarvo_dng",    "tarvo_pci",
                                          "tarvo_usb", "tarvo_usb2", "tarvo_pccard", "tarvo_1394"};
    if (!kFamilies.contains(family, Qt::CaseInsensitive)) {
        std::fprintf(stderr, "calvo-cli %s: --family needs one of %s, not '%s'\n", command,
                     qPrintable(kFamilies.join(", ")), qPrintable(family));
        return false;
    }
    settings.family = family;
    settings.hardware = static_cast<uint8_t>(hardware);
    settings.bitrate = bitrate;
    return true;
}

std::unique_ptr<TTARVOClient> ConnectCan(const CanSettings& settings, const char* command) {
    // The driver wants a window handle to notify; a console program has none,
    // and any non-zero value keeps it content.
    auto client = std::make_unique<TTARVOClient>("Calvo", 1);
    if (!client->DriverInstalled())
        return nullptr; // the client has said why
    client->SetDevice(settings.family.toStdString());
    if (QString::fromStdString(client->Device()).compare(settings.family, Qt::CaseInsensitive) !=
        0) {
        std::fprintf(stderr, "calvo-cli %s: the driver family '%s' is not installed\n", command,
                     qPrintable(settings.family));
        return nullptr;
    }
    client->SetHwHandle(settings.hardware);
    client->SetHwBaud(settings.bitrate);
    client->SetConnectionType(ctHardware);
    if (!client->Connect() || !client->IsConnected()) {
        if (!client->ConnectionProblem().empty()) {
            // An interface the user has to bring up first: the text says how.
            std::fprintf(stderr, "calvo-cli %s: %s\n", command,
                         client->ConnectionProblem().c_str());
            return nullptr;
        }
        std::fprintf(
            stderr, "calvo-cli %s: can't connect to hardware %d of '%s' at bus timing 0x%04X: %s\n",
            command, settings.hardware, qPrintable(settings.family), settings.bitrate,
            client->GetLastErrorText().c_str());
        return nullptr;
    }
    return client;
}

} // namespace cli
