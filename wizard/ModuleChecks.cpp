/*
 * Compares the version strings a detected module reports with what the configuration needs, and
 * returns the first unmet need as text for the user, or an empty string.
 */
#include "wizard/ModuleChecks.h"

#include "config/SymbolsObject.h"
#include "records/DetectNode.h"

#include <QLocale>

namespace wizard {

const char* const kExtendedIdsNeedMurix2 =
    "Can not upload the configuration to the selected modul.\r\nExtended CAN ID's required "
    "moduls with MURIX version >= 2.0.";
const char* const kCustomBitrateNeedsFirmware13 =
    "Can not upload the configuration to the selected modul.\r\nCustom target bitrate requires "
    "moduls with firmware version >= 1.3.";

double VersionNumber(const QString& Text) {
    bool ok = false;
    // The C locale parses "2.0" the same way under any user locale; empty or unparsable text
    // yields 0, which fails both checks.
    const double value = QLocale::c().toDouble(Text.trimmed(), &ok);
    return ok ? value : 0.0;
}

QString CheckModuleVersions(const TSymbolsObject& Config, const TDetectNode& Node) {
    // Extended identifiers are checked first, so a module that falls short on both reports only
    // the MURIX reason.
    if (Config.UseExtendedSymbols() && VersionNumber(Node.MURIXVersion()) < 2.0)
        return kExtendedIdsNeedMurix2;
    if (Config.UseCustomBitrate() && VersionNumber(Node.Version()) < 1.3)
        return kCustomBitrateNeedsFirmware13;
    return QString();
}

bool TakesLongRecords(const TDetectNode& Node) {
    return VersionNumber(Node.MURIXVersion()) >= 2.0;
}

} // namespace wizard
