#pragma once
// The CAN connection options shared by the commands that talk to modules.

#include "can/TTARVOClient.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <memory>

namespace cli {

struct CanConnectionOptions {
    QCommandLineOption family{"family", "Driver family of the CAN hardware (default orvican).",
                              "NAME", "orvican"};
    QCommandLineOption hardware{"hardware", "Hardware handle within the family (default 1).", "N",
                                "1"};
    QCommandLineOption bitrate{"bitrate", "Bus bit rate as bus-timing code (default 0x001C, "
                                          "500 kBit/s).",
                               "CODE", "0x001C"};

    void AddTo(QCommandLineParser& parser) const { parser.addOptions({family, hardware, bitrate}); }
};

// A number in decimal or, with "0x" or "$", in hex; false when it is none
// or outside low..high.
bool ParseNumber(const QString& text, long low, long high, long& value);

// Connects a client by the parsed options; prints why on stderr and returns
// null when it can't.
std::unique_ptr<TTARVOClient> ConnectCan(const QCommandLineParser& parser,
                                         const CanConnectionOptions& options, const char* command);

} // namespace cli
