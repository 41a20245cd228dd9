#pragma once
// Whether a detected module can take the configuration: 29-bit identifiers
// need MURIX protocol 2.0, a custom target bit rate needs firmware 1.3.

#include <QString>

class TDetectNode;
class TSymbolsObject;

namespace moduleio {

extern const char* const kExtendedIdsNeedMurix2;
extern const char* const kCustomBitrateNeedsFirmware13;

// Whether a version text "X.Y" is at least Major.Minor, comparing the major
// and then the minor part as whole numbers (1.10 is above 1.3). A text that
// is not such a version counts as 0.0.
bool VersionAtLeast(const QString& Text, int Major, int Minor);

// Empty when the module can take the configuration, else the reason.
QString CheckModuleVersions(const TSymbolsObject& Config, const TDetectNode& Node);

// Modules of protocol 2.0 and later take the long record form.
bool TakesLongRecords(const TDetectNode& Node);

} // namespace moduleio
