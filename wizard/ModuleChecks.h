#pragma once
// Whether a detected module can take the configuration: 29-bit identifiers
// need MURIX protocol 2.0, a custom target bit rate needs firmware 1.3.

#include <QString>

class TDetectNode;
class TSymbolsObject;

namespace wizard {

extern const char* const kExtendedIdsNeedMurix2;
extern const char* const kCustomBitrateNeedsFirmware13;

// A version text such as "2.0" as a number, always with "." as separator;
// 0 when it is not a number.
double VersionNumber(const QString& Text);

// Empty when the module can take the configuration, else the reason.
QString CheckModuleVersions(const TSymbolsObject& Config, const TDetectNode& Node);

// Modules of protocol 2.0 and later take the long record form.
bool TakesLongRecords(const TDetectNode& Node);

} // namespace wizard
