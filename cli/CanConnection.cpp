/*
 * Turns the shared CAN options into a CanSettings and opens a connected TTARVOClient from it.
 * ParseCanOptions checks the options first and fills the settings only when all of them pass;
 * ConnectCan must get those settings. When --hardware names an interface, ConnectCan switches the
 * client through the driver families to find the handle behind that name. familyInstalled changes
 * which family the client has selected, so the last family it tried is the one the handle, baud
 * and connect calls run against. Failures print one line on stderr and give false or null.
 */
#include "cli/CanConnection.h"

#include "can/HardwareParams.h"
#include "can/HardwareText.h"
#include "common/HexCode.h"

#include <QRegularExpression>
#include <cstdio>

namespace cli {

// The prefix is stripped and the rest goes to toLong in that base. For example "0x1F" becomes
// digits "1F" in base 16, which is 31. Empty or non-numeric text fails the conversion. value is
// written even when the result is false because it is out of range.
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

// optionNames holds one entry per occurrence, so a name with a later copy is repeated. For
// {"family","hardware","family"}, the entry at i=0 finds its copy at index 2 and "family" is
// returned.
QString RepeatedOption(const QCommandLineParser& parser) {
    const QStringList names = parser.optionNames();
    for (int i = 0; i < names.size(); ++i)
        if (names.indexOf(names[i], i + 1) > i)
            return names[i];
    return QString();
}

// Built once on first use. ConnectCan searches in this order and keeps the first family that has a
// match in each pass.
const QStringList& DriverFamilyNames() {
    static const QStringList kFamilies = {"orvican",   "tarvo_isa",  "tarvo_dng",    "tarvo_pci",
                                          "tarvo_usb", "tarvo_usb2", "tarvo_pccard", "tarvo_1394"};
    return kFamilies;
}

bool ParseCanOptions(const QCommandLineParser& parser, const CanConnectionOptions& options,
                     const char* command, CanSettings& settings) {
    long hardware = 0;
    uint16_t bitrate = 0;
    const QString hardwareText = parser.value(options.hardware).trimmed();
    // A kernel interface name: up to 15 characters, no slash, colon or blank.
    static const QRegularExpression kInterfaceName(QStringLiteral("^[^/:\\s]{1,15}$"));
    // A value that starts with a digit counts as a number, so "0x10" is numeric and "can0" is a
    // name. A value like "10abc" is still numeric, fails ParseNumber and is refused instead of
    // being read as a name. An empty value is not numeric and fails the regex, which needs at
    // least one character.
    const bool numeric =
        !hardwareText.isEmpty() && (hardwareText[0].isDigit() || hardwareText.startsWith('$'));
    if (numeric ? !ParseNumber(hardwareText, 1, 255, hardware)
                : !kInterfaceName.match(hardwareText).hasMatch()) {
        std::fprintf(stderr,
                     "calvo-cli %s: --hardware needs a handle 1..255 or an interface name, not "
                     "'%s'\n",
                     command, qPrintable(parser.value(options.hardware)));
        return false;
    }
    // Any result other than None is refused, and bitrate is used only after this check.
    if (common::ParseHexCode16(parser.value(options.bitrate), bitrate) !=
        common::HexCodeError::None) {
        std::fprintf(stderr,
                     "calvo-cli %s: --bitrate needs a bus-timing code 0..0xFFFF, not '%s'\n",
                     command, qPrintable(parser.value(options.bitrate)));
        return false;
    }
    const QString family = parser.value(options.family);
    // The family is compared without case but stored as typed. familyInstalled compares without
    // case as well.
    if (!DriverFamilyNames().contains(family, Qt::CaseInsensitive)) {
        std::fprintf(stderr, "calvo-cli %s: --family needs one of %s, not '%s'\n", command,
                     qPrintable(DriverFamilyNames().join(", ")), qPrintable(family));
        return false;
    }
    settings.family = family;
    // parser.value returns the default "orvican" when --family is absent. familyGiven lets
    // ConnectCan search every family for a named interface in that case.
    settings.familyGiven = parser.isSet(options.family);
    settings.hardware = static_cast<uint8_t>(hardware);
    // An empty hardwareName marks a numeric handle. In name mode hardware stays 0 until ConnectCan
    // finds the real handle.
    settings.hardwareName = numeric ? QString() : hardwareText;
    settings.bitrate = bitrate;
    settings.bitrateGiven = parser.isSet(options.bitrate);
    return true;
}

namespace {

// The family counts as present when the client reports back the same device name it was given. As
// a side effect, the client is left on that family.
bool familyInstalled(TTARVOClient& client, const QString& family) {
    client.SetDevice(family.toStdString());
    return QString::fromStdString(client.Device()).compare(family, Qt::CaseInsensitive) == 0;
}

// The handle of the hardware of the selected family whose kernel interface
// (or, with virtualChannel, whose virtual channel on 127.0.0.1) has this
// name; 0 when none has.
uint8_t handleNamed(TTARVOClient& client, const QString& name, bool virtualChannel) {
    for (const uint8_t hHw : can::HardwareHandles(client)) {
        const QString iface = QString::fromStdString(client.InterfaceName(hHw));
        if (!virtualChannel && iface == name)
            return hHw;
        const auto hwName = can::HardwareName(client, hHw);
        if (virtualChannel && iface.isEmpty() && hwName &&
            QString::fromStdString(*hwName) == QStringLiteral("Virtual CAN ") + name)
            return hHw;
    }
    // 0 means not found, since real handles run from 1 to 255.
    return 0;
}

} // namespace

std::unique_ptr<TTARVOClient> ConnectCan(const CanSettings& settings, const char* command) {
    // The driver wants a window handle to notify; a console program has none,
    // and any non-zero value keeps it content.
    auto client = std::make_unique<TTARVOClient>("Calvo", 1);
    // This returns null without printing anything here.
    if (!client->DriverInstalled())
        return nullptr; // the client has said why
    QString family = settings.family;
    uint8_t hardware = settings.hardware;
    if (!settings.hardwareName.isEmpty()) {
        // A name is looked up in the family given, else in every family.
        const QStringList families =
            settings.familyGiven ? QStringList{settings.family} : DriverFamilyNames();
        // A kernel interface wins over a virtual channel of the same name.
        hardware = 0;
        // All families are tried for a kernel interface before any family is tried for a virtual
        // channel. Once a handle is found, hardware != 0 is tested before familyInstalled, so the
        // client is not switched away from the family that was found.
        for (const bool virtualChannel : {false, true}) {
            for (const QString& candidate : families) {
                if (hardware != 0 || !familyInstalled(*client, candidate))
                    continue;
                if ((hardware = handleNamed(*client, settings.hardwareName, virtualChannel)) != 0)
                    family = candidate;
            }
        }
        // The family clause is added to the message only when --family was given.
        if (hardware == 0) {
            std::fprintf(stderr,
                         "calvo-cli %s: no CAN interface '%s'%s; 'calvo-cli hardware' lists "
                         "them\n",
                         command, qPrintable(settings.hardwareName),
                         settings.familyGiven
                             ? qPrintable(" in the driver family '" + settings.family + "'")
                             : "");
            return nullptr;
        }
    }
    // In numeric mode this is the first time the family is selected. In name mode it confirms the
    // family that was found. Either way, the Set calls below run with the client on this family.
    if (!familyInstalled(*client, family)) {
        // The SocketCAN families are there exactly when an interface of theirs is.
        std::fprintf(stderr,
                     "calvo-cli %s: the driver family '%s' has no hardware on this machine "
                     "(or is not installed); 'calvo-cli hardware' lists what there is\n",
                     command, qPrintable(family));
        return nullptr;
    }
    client->SetHwHandle(hardware);
    client->SetHwBaud(settings.bitrate);
    // Whether --bitrate was given is passed on separately from the code, because the code always
    // has a value, the default or a given one.
    client->SetRateAsked(settings.bitrateGiven);
    client->SetConnectionType(ctHardware);
    // Either a failed Connect or a client that still reports itself as not connected counts as
    // failure.
    if (!client->Connect() || !client->IsConnected()) {
        // A connection problem text from the driver is printed in place of the generic line with
        // the handle and timing.
        if (!client->ConnectionProblem().empty()) {
            // An interface the user has to bring up first: the text says how.
            std::fprintf(stderr, "calvo-cli %s: %s\n", command,
                         client->ConnectionProblem().c_str());
            return nullptr;
        }
        // The handle and timing are promoted to int, so a code of 0x1C prints as "0x001C".
        std::fprintf(
            stderr, "calvo-cli %s: can't connect to hardware %d of '%s' at bus timing 0x%04X: %s\n",
            command, hardware, qPrintable(family), settings.bitrate,
            client->GetLastErrorText().c_str());
        return nullptr;
    }
    // A running-rate note is printed, but the connection is still returned. The caller takes
    // ownership.
    if (!client->RunningRate().empty())
        std::fprintf(stderr, "calvo-cli %s: %s\n", command, client->RunningRate().c_str());
    return client;
}

} // namespace cli
