/*
 * Turns the simulator's command line into SimulatorOptions. QCommandLineParser collects the raw
 * values, then each value is checked against its range and written into the options, failing with
 * a one-line message at the first bad one. The values shared by all modules (node type, code,
 * firmware and protocol versions) are parsed once into a base identity, which is then copied for
 * each listed module number. The small parsers return false rather than clamping, so an
 * out-of-range value never passes. On failure the options may be partly filled, because fields are
 * written as each check passes.
 */
#include "sim/SimulatorOptions.h"

#include "common/HexCode.h"

#include <QCommandLineParser>
#include <algorithm>

namespace sim {

// Packs the major part into the top three bits and the minor part into the low five, which is why
// the limits are 7 and 31. For example, "1.3" gives 1<<5|3 = 35 and "7.31" gives 255. "1.3.0"
// fails on the part count.
bool ParseVersion(const QString& text, uint8_t& version) {
    // Major and minor part as whole numbers: "1.10" is minor 10, not 1.1.
    const QStringList parts = text.split('.');
    if (parts.size() != 2)
        return false;
    // Only digits pass, so anything toInt would accept beyond plain digits is refused here. An
    // empty part refuses "1." and ".3".
    for (const QString& part : parts)
        if (part.isEmpty() ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); }))
            return false;
    bool okMajor = false;
    bool okMinor = false;
    const int major = parts[0].toInt(&okMajor);
    const int minor = parts[1].toInt(&okMinor);
    if (!okMajor || !okMinor || major < 0 || major > 7 || minor < 0 || minor > 31)
        return false;
    version = static_cast<uint8_t>(major << 5 | minor);
    return true;
}

namespace {

bool ParseRate(const QString& text, double& rate) {
    bool ok = false;
    rate = text.toDouble(&ok);
    return ok && rate >= 0.0 && rate <= 1.0;
}

// In base 16 an optional 0x or 0X prefix is stripped first, so "0x7E7" and "7E7" both give 2023.
// In base 10 such a prefix makes the conversion fail. Both bounds are inclusive, and value is
// overwritten even on failure.
bool ParseInt(const QString& text, int low, int high, int& value, int base = 10) {
    bool ok = false;
    QString digits = text;
    if (base == 16 && digits.startsWith("0x", Qt::CaseInsensitive))
        digits = digits.mid(2);
    value = digits.toInt(&ok, base);
    return ok && value >= low && value <= high;
}

} // namespace

// The checks run in a fixed order and stop at the first error, so only one message comes back even
// when several options are bad.
bool ParseSimulatorOptions(const QStringList& arguments, SimulatorOptions& options, QString& error,
                           bool& helpRequested) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Plays thermocouple modules on a CAN bus: they answer detection, take configurations "
        "and send their temperature messages.");
    // This is a plain option rather than addHelpOption, so parse() only records it and the help
    // text goes back to the caller through error.
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    // Options given a default here return it from value() when absent. Options without one return
    // an empty value(), which is why stop-at, die-at and silent-after are tested with isSet before
    // parsing, while socketcan and state simply stay empty.
    const QCommandLineOption modules("modules", "Module numbers, e.g. 1,2,5 (default 1).", "LIST",
                                     "1");
    const QCommandLineOption nodeType("node-type", "Node type (default 24).", "N", "24");
    const QCommandLineOption code("code", "Module code in hex (default D9F2).", "HEX", "D9F2");
    const QCommandLineOption firmware("firmware", "Firmware version (default 1.3).", "X.Y", "1.3");
    const QCommandLineOption protocol("protocol", "MURIX protocol version (default 2.0).", "X.Y",
                                      "2.0");
    const QCommandLineOption channel("channel", "Virtual CAN channel (default can0).", "NAME",
                                     "can0");
    const QCommandLineOption socketcan(
        "socketcan", "Use this SocketCAN interface instead of the virtual bus.", "IFACE");
    const QCommandLineOption state(
        "state", "Write every module's committed configuration as JSON to FILE.", "FILE");
    const QCommandLineOption seed(
        "seed", "Seed of the fault dice and the temperature curves (default 1).", "N", "1");
    const QCommandLineOption drop("drop", "Rate of answers lost, 0..1.", "P", "0");
    const QCommandLineOption busy("busy", "Rate of records answered busy, 0..1.", "P", "0");
    const QCommandLineOption errorRate("error", "Rate of records answered with an error, 0..1.",
                                       "P", "0");
    const QCommandLineOption latency("latency", "Extra delay of every answer in ms.", "MS", "0");
    const QCommandLineOption silentAfter("silent-after", "Fall silent after sending N frames.",
                                         "N");
    const QCommandLineOption wire(
        "wire-bitrate", "Delay every frame by its wire time at this bit rate.", "BPS", "0");
    const QCommandLineOption flood("flood",
                                   "Send the cyclic messages in turn at this many frames per "
                                   "second, whatever their cycle times.",
                                   "FPS", "0");
    const QCommandLineOption stopMessage(
        "stop-message",
        "Stop sending the cyclic message ID, MS milliseconds after the configuration was committed "
        "(default 0); may be repeated.",
        "ID[:MS]");
    const QCommandLineOption stopAt(
        "stop-at",
        "Stop this process (SIGSTOP) when its modules get their N-th request; it goes on when "
        "continued (SIGCONT).",
        "N");
    const QCommandLineOption dieAt(
        "die-at",
        "Kill this process (SIGKILL, as at a power loss) when its modules get their N-th "
        "request. Started again with the same --state, the modules keep what they committed.",
        "N");
    const QCommandLineOption replay(
        "replay",
        "Rate of requests on the bus to which a node repeats an answer it saw earlier to the "
        "same kind of request, 0..1.",
        "P", "0");
    const QCommandLineOption stray(
        "stray",
        "Rate of requests on the bus that a node answers with an error or busy in the "
        "addressed module's name, 0..1.",
        "P", "0");
    const QCommandLineOption quiet("quiet", "Print only errors.");
    parser.addOptions({help,      modules,   nodeType,    code,  firmware, protocol,
                       channel,   socketcan, state,       seed,  drop,     busy,
                       errorRate, latency,   silentAfter, wire,  flood,    stopMessage,
                       stopAt,    dieAt,     replay,      stray, quiet});
    // QCommandLineParser takes the first element as the program name, and the arguments arrive
    // without it, so a placeholder name is put in front.
    if (!parser.parse(QStringList{"calvo-module-sim"} + arguments)) {
        error = parser.errorText();
        return false;
    }
    if (parser.isSet(help)) {
        helpRequested = true;
        error = parser.helpText();
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = QString("unexpected argument '%1'").arg(parser.positionalArguments().first());
        return false;
    }
    // Every option but --stop-message takes one value: a second one is a mistake, not an
    // override.
    const QStringList given = parser.optionNames();
    // optionNames lists every occurrence in command-line order. A name found again after position
    // i was therefore given twice, so --seed 1 --seed 2 stops here.
    for (int i = 0; i < given.size(); ++i)
        if (given[i] != "stop-message" && given.indexOf(given[i], i + 1) > i) {
            error = QString("--%1 is given more than once").arg(given[i]);
            return false;
        }

    ModuleIdentity base;
    int number = 0;
    if (!ParseInt(parser.value(nodeType), 0, 255, number)) {
        error = "--node-type needs a number 0..255";
        return false;
    }
    base.nodeType = static_cast<uint8_t>(number);
    if (common::ParseHexCode16(parser.value(code), base.code) != common::HexCodeError::None) {
        error = "--code needs a hex number 0..FFFF";
        return false;
    }
    if (!ParseVersion(parser.value(firmware), base.firmwareVersion) ||
        !ParseVersion(parser.value(protocol), base.protocolVersion)) {
        error = "--firmware and --protocol need a version X.Y (X 0..7, Y 0..31)";
        return false;
    }
    // Cleared first so that modules already in the options passed in don't survive. The duplicate
    // check below then compares only against numbers from this list.
    options.modules.clear();
    // SkipEmptyParts lets "1,,2" and a trailing comma through, and trimming accepts "1, 2". A list
    // with no numbers at all leaves modules empty and is refused below.
    for (const QString& item : parser.value(modules).split(',', Qt::SkipEmptyParts)) {
        if (!ParseInt(item.trimmed(), 0, 63, number)) {
            error = QString("--modules: '%1' is not a module number 0..63").arg(item);
            return false;
        }
        ModuleIdentity module = base;
        module.moduleNo = static_cast<uint8_t>(number);
        for (const ModuleIdentity& other : options.modules)
            if (other.moduleNo == module.moduleNo) {
                error = QString("--modules: module %1 is listed twice").arg(number);
                return false;
            }
        options.modules.push_back(module);
    }
    if (options.modules.empty()) {
        error = "--modules needs at least one module number";
        return false;
    }

    // Read as a signed int, so the seed is limited to 0..0x7FFFFFFF even though it is stored as
    // uint32_t.
    if (!ParseInt(parser.value(seed), 0, 0x7FFFFFFF, number)) {
        error = "--seed needs a number";
        return false;
    }
    options.faults.seed = static_cast<uint32_t>(number);
    // The || chain stops at the first bad rate, which leaves the later fields as they were. All
    // five rates share one message.
    if (!ParseRate(parser.value(drop), options.faults.dropRate) ||
        !ParseRate(parser.value(busy), options.faults.busyRate) ||
        !ParseRate(parser.value(errorRate), options.faults.errorRate) ||
        !ParseRate(parser.value(replay), options.replayRate) ||
        !ParseRate(parser.value(stray), options.strayRate)) {
        error = "--drop, --busy, --error, --replay and --stray need a rate between 0 and 1";
        return false;
    }
    // When absent, stopAtRequest and dieAtRequest keep what options held, -1 (never) by default. A
    // given value must be 1 or more.
    if ((parser.isSet(stopAt) &&
         !ParseInt(parser.value(stopAt), 1, 0x7FFFFFFF, options.stopAtRequest)) ||
        (parser.isSet(dieAt) &&
         !ParseInt(parser.value(dieAt), 1, 0x7FFFFFFF, options.dieAtRequest))) {
        error = "--stop-at and --die-at need a request number from 1 on";
        return false;
    }
    if (!ParseInt(parser.value(latency), 0, 60000, options.faults.latencyMs)) {
        error = "--latency needs milliseconds 0..60000";
        return false;
    }
    if (parser.isSet(silentAfter) &&
        !ParseInt(parser.value(silentAfter), 0, 0x7FFFFFFF, options.faults.silentAfter)) {
        error = "--silent-after needs a number of frames";
        return false;
    }
    // 0, the default, leaves the wire-time model off.
    if (!ParseInt(parser.value(wire), 0, 10000000, options.wireBitrate)) {
        error = "--wire-bitrate needs bits per second";
        return false;
    }
    if (!ParseInt(parser.value(flood), 0, 1000000, options.cyclic.floodRate)) {
        error = "--flood needs frames per second 0..1000000";
        return false;
    }
    options.cyclic.stops.clear();
    // Each repeat adds one stop. "7E7:500" stops ID 0x7E7 500 ms after the commit, and "7E7" alone
    // stops it after 0 ms. The ID is hex and must fit in 29 bits, while the delay is decimal. More
    // than one colon is refused, and an empty ID fails ParseInt.
    for (const QString& item : parser.values(stopMessage)) {
        const QStringList parts = item.split(':');
        int id = 0;
        int afterMs = 0;
        if (parts.size() > 2 || !ParseInt(parts[0].trimmed(), 0, 0x1FFFFFFF, id, 16) ||
            (parts.size() == 2 && !ParseInt(parts[1].trimmed(), 0, 0x7FFFFFFF, afterMs))) {
            error = QString("--stop-message: '%1' is not ID[:MS] (ID in hex)").arg(item);
            return false;
        }
        options.cyclic.stops.push_back({static_cast<uint32_t>(id), afterMs});
    }
    // An unset --socketcan or --state gives an empty string, and an empty socketcan selects the
    // virtual bus.
    options.channel = parser.value(channel);
    options.socketcan = parser.value(socketcan);
    options.stateFile = parser.value(state);
    options.quiet = parser.isSet(quiet);
    return true;
}

} // namespace sim
