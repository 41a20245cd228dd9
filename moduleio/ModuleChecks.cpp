/*
 * Decides from a detected module's version texts whether it can take a configuration. The protocol
 * version gates 29-bit identifiers and the long record form, and the firmware version gates a
 * custom target bit rate. VersionAtLeast parses "X.Y" strictly, and the two callers turn its
 * answer into a refusal text or a record-form choice.
 */
#include "moduleio/ModuleChecks.h"

#include "config/SymbolsObject.h"
#include "records/DetectNode.h"

#include <QStringList>
#include <algorithm>

namespace moduleio {

const char* const kExtendedIdsNeedMurix2 =
    "Can not upload the configuration to the selected modul.\r\nExtended CAN ID's required "
    "moduls with MURIX version >= 2.0.";
const char* const kCustomBitrateNeedsFirmware13 =
    "Can not upload the configuration to the selected modul.\r\nCustom target bitrate requires "
    "moduls with firmware version >= 1.3.";

bool VersionAtLeast(const QString& Text, int Major, int Minor) {
    const QStringList parts = Text.trimmed().split('.');
    int major = 0;
    int minor = 0;
    if (parts.size() == 2) {
        bool okMajor = false;
        bool okMinor = false;
        const uint majorValue = parts[0].toUInt(&okMajor);
        const uint minorValue = parts[1].toUInt(&okMinor);
        // Digits only: no sign, no blanks inside.
        const auto digits = [](const QString& part) {
            return !part.isEmpty() &&
                   std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); });
        };
        // Both parts must parse, be digits only and be at most 0xFFFF, or major and minor stay 0.
        // So " 2 .0" and "2.0.1" (three parts) both count as 0.0.
        if (okMajor && okMinor && digits(parts[0]) && digits(parts[1]) && majorValue <= 0xFFFF &&
            minorValue <= 0xFFFF) {
            major = static_cast<int>(majorValue);
            minor = static_cast<int>(minorValue);
        }
    }
    // The major part decides unless it is equal. For "1.10" against 1.3 the majors are equal and
    // 10 >= 3 gives true. For "0.9" against 2.0 the result is false.
    return major != Major ? major > Major : minor >= Minor;
}

QString CheckModuleVersions(const TSymbolsObject& Config, const TDetectNode& Node) {
    // The 29-bit check comes first, so a module failing both checks reports only that reason.
    if (Config.UseExtendedSymbols() && !VersionAtLeast(Node.MURIXVersion(), 2, 0))
        return kExtendedIdsNeedMurix2;
    if (Config.UseCustomBitrate() && !VersionAtLeast(Node.Version(), 1, 3))
        return kCustomBitrateNeedsFirmware13;
    return QString();
}

bool TakesLongRecords(const TDetectNode& Node) {
    return VersionAtLeast(Node.MURIXVersion(), 2, 0);
}

} // namespace moduleio
