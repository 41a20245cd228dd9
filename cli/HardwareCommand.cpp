// calvo-cli hardware: the CAN hardware of every driver family, with what a
// user needs to pick one: family, handle, interface, bus, bit rate, state and
// whether another program uses it.

#include "can/BusTimingText.h"
#include "can/HardwareParams.h"
#include "can/HardwareText.h"
#include "can/TTARVOClient.h"
#include "cli/CanConnection.h"
#include "cli/CommandHelp.h"
#include "cli/Commands.h"

#include <QCommandLineParser>
#include <cstdio>

namespace cli {

namespace {

namespace hwparam = can::hwparam;

QString busOf(TTARVOClient& client, uint8_t hHw, uint32_t typeCode, const QString& family) {
    // A non-empty bus name from the driver wins. Otherwise the type code is checked against ranges
    // in ascending order: 0x150 gives PCI, only 0x201 exactly gives serial line, and 0x202 gives
    // USB. A missing type, read as 0, gives ISA or parallel port.
    if (const auto bus = can::HardwareTextParam(client, hHw, hwparam::kBusName);
        bus && !bus->empty())
        return QString::fromStdString(*bus);
    if (typeCode <= 0x100)
        return family == QLatin1String("tarvo_isa") ? QStringLiteral("ISA")
                                                    : QStringLiteral("parallel port");
    if (typeCode <= 0x200)
        return QStringLiteral("PCI");
    if (typeCode == 0x201)
        return QStringLiteral("serial line");
    if (typeCode <= 0x300)
        return QStringLiteral("USB");
    if (typeCode <= 0x400)
        return QStringLiteral("FireWire");
    if (typeCode <= 0x500)
        return QStringLiteral("PC card");
    if (typeCode == 0x601)
        return QStringLiteral("virtual (TCP on 127.0.0.1)");
    if (typeCode == 0x602)
        return QStringLiteral("virtual (kernel)");
    return QStringLiteral("other");
}

// One row: family, handle, interface, bus, bit rate, state, in use, name.
QStringList rowOf(TTARVOClient& client, const QString& family, uint8_t hHw) {
    // A type the hardware does not report reads as 0.
    const auto type = can::HardwareParam(client, hHw, hwparam::kType).value_or(0);
    const QString iface = QString::fromStdString(client.InterfaceName(hHw));
    const auto up = can::HardwareParam(client, hHw, hwparam::kLinkUp);
    const auto bitrate = can::HardwareParam(client, hHw, hwparam::kBitrate);
    const auto net = can::HardwareParam(client, hHw, hwparam::kNet);
    // A down interface gets its rate when it is brought up: none to show.
    QString rate = QStringLiteral("-");
    // The live bit rate is shown when it and the link-up flag are both non-zero. Otherwise, on
    // hardware with a non-zero net, the bus-timing code is decoded and multiplied by 1000 for
    // bit/s. Anything else shows "-".
    if (bitrate && *bitrate && up && *up)
        rate = QString::number(*bitrate);
    else if (const auto code = can::HardwareParam(client, hHw, hwparam::kBusTiming);
             code && net && *net)
        rate = QString::number(
            qRound(can::DecodeBusTiming(static_cast<uint16_t>(*code)).BitRate * 1000));
    QString state = QStringLiteral("-");
    // The state stays "-" when the hardware does not report a link-up flag.
    if (up)
        state = *up ? QStringLiteral("up") : QStringLiteral("down");
    // Sockets on the interface (this command has none) and clients of
    // other Calvo programs on the net of the hardware.
    QStringList users;
    // A receiver count of 0 or a missing one adds nothing.
    if (const auto receivers = can::HardwareParam(client, hHw, hwparam::kReceivers);
        receivers && *receivers)
        users << QStringLiteral("%1 socket receiver%2")
                     .arg(*receivers)
                     .arg(*receivers == 1 ? "" : "s");
    if (net && *net) {
        // Clients of other programs are counted only for hardware with a non-zero net.
        const int32_t clients = client.OtherProgramClientCount(static_cast<uint8_t>(*net));
        if (clients > 0)
            users << QStringLiteral("%1 Calvo client%2").arg(clients).arg(clients == 1 ? "" : "s");
    }
    // With two kinds of user, the result reads like "yes (2 socket receivers, 1 Calvo client)".
    const QString inUse =
        users.isEmpty() ? QStringLiteral("no") : QStringLiteral("yes (%1)").arg(users.join(", "));
    const auto text = can::HardwareItemText(client, hHw);
    // The fields come in the same order as the header line that RunHardwareCommand prints. The
    // name is converted from the local 8-bit encoding and is empty when the hardware has none.
    return {family,
            QString::number(hHw),
            iface.isEmpty() ? QStringLiteral("-") : iface,
            busOf(client, hHw, type, family),
            rate,
            state,
            inUse,
            text ? QString::fromLocal8Bit(text->c_str()) : QString()};
}

} // namespace

int RunHardwareCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Lists the CAN hardware of every installed driver family, tab-separated: family, "
        "handle (for --hardware), interface (also for --hardware), bus, bit rate in bit/s, "
        "state, whether another program uses it, and the hardware's name.");
    parser.addHelpOption();
    const QCommandLineOption familyOption{"family", "Only this driver family.", "NAME"};
    parser.addOption(familyOption);
    // The pseudo program name takes the first slot, which QCommandLineParser::parse skips. Parse
    // errors exit with code 2.
    if (!parser.parse(QStringList{"calvo-cli hardware"} + args)) {
        std::fprintf(stderr, "calvo-cli hardware: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet("help")) {
        std::fputs(qPrintable(CommandHelp(parser, "hardware")), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "calvo-cli hardware: unexpected argument '%s'\n",
                     qPrintable(parser.positionalArguments().first()));
        return 2;
    }
    // All families are listed, in search order. A --family value is matched without case and then
    // lowercased.
    QStringList families = DriverFamilyNames();
    if (parser.isSet(familyOption)) {
        const QString family = parser.value(familyOption);
        if (!families.contains(family, Qt::CaseInsensitive)) {
            std::fprintf(stderr, "calvo-cli hardware: --family needs one of %s, not '%s'\n",
                         qPrintable(families.join(", ")), qPrintable(family));
            return 2;
        }
        families = {family.toLower()};
    }

    TTARVOClient client("Calvo", 1);
    // The command exits with code 1 when the driver is missing, before the header is printed.
    if (!client.DriverInstalled())
        return 1; // the client has said why
    // The header is printed before any family is checked, so it appears on stdout even when no
    // hardware is found.
    std::printf("FAMILY\tHANDLE\tINTERFACE\tBUS\tBIT RATE\tSTATE\tIN USE\tNAME\n");
    int rows = 0;
    for (const QString& family : families) {
        client.SetDevice(family.toStdString());
        // A family the client does not take is skipped silently.
        if (QString::fromStdString(client.Device()).compare(family, Qt::CaseInsensitive) != 0)
            continue;
        // A driver problem text read at handle 0 ends the whole listing with code 1, even after
        // rows of earlier families were printed.
        if (const auto problem = can::HardwareTextParam(client, 0, hwparam::kDriverProblem)) {
            std::fprintf(stderr,
                         "calvo-cli hardware: %s\nThe runtime folder must be a real folder of "
                         "yours that no other user may enter (mode 0700): fix or remove it, or "
                         "set KELDA2_RUNTIME_DIR to such a folder.\n",
                         problem->c_str());
            return 1;
        }
        for (const uint8_t hHw : can::HardwareHandles(client)) {
            std::printf("%s\n", qPrintable(rowOf(client, family, hHw).join('\t')));
            ++rows;
        }
    }
    // stdout is flushed first, so the stderr note comes after the rows on a shared terminal. Zero
    // rows still exits with code 0.
    std::fflush(stdout);
    if (rows == 0)
        std::fputs("No CAN hardware found.\n", stderr);
    return 0;
}

} // namespace cli
