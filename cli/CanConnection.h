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
    QCommandLineOption hardware{"hardware",
                                "Hardware handle within the family, or the name of its "
                                "interface, e.g. can0 (default 1; 'calvo-cli hardware' lists "
                                "them).",
                                "N|NAME", "1"};
    QCommandLineOption bitrate{"bitrate",
                               "Bus bit rate as bus-timing code (default 0x001C, "
                               "500 kBit/s). Without it an interface that is already up is "
                               "used at its own rate; with it, only at this one.",
                               "CODE", "0x001C"};

    void AddTo(QCommandLineParser& parser) const { parser.addOptions({family, hardware, bitrate}); }
};

// A number in decimal or, with "0x" or "$", in hex; false when it is none
// or outside low..high.
bool ParseNumber(const QString& text, long low, long high, long& value);

// The first option given more than once, or empty. Every option of calvo-cli
// takes one value: a second one is a mistake, not an override.
QString RepeatedOption(const QCommandLineParser& parser);

struct CanSettings {
    QString family;
    bool familyGiven = false;
    uint8_t hardware = 1;
    QString hardwareName; // --hardware named an interface: found when connecting
    uint16_t bitrate = 0x001C;
    bool bitrateGiven = false; // then an interface up at another rate is refused
};

// The driver families calvo-cli knows, in the order they are searched.
const QStringList& DriverFamilyNames();

// Reads the connection options; prints what is wrong on stderr and returns
// false when one of them is not usable (an option error: exit code 2).
bool ParseCanOptions(const QCommandLineParser& parser, const CanConnectionOptions& options,
                     const char* command, CanSettings& settings);

// Connects a client; prints why on stderr, with the driver's own text, and
// returns null when no connection stands.
std::unique_ptr<TTARVOClient> ConnectCan(const CanSettings& settings, const char* command);

} // namespace cli
