/*
 * Renders a decoded module configuration in two ways. ToJson produces an object whose keys repeat
 * the entry field names. ToText produces an indented summary with one line per element. Both emit
 * the header only when one was received, then the symbols, variables, default values and function
 * blocks in arrival order. Default values in the JSON leave out their type, and the text gives
 * only a count of function blocks.
 */
#include "sim/ModuleConfiguration.h"

#include <QJsonArray>

namespace sim {
namespace {

QJsonObject HeaderJson(const ConfigHeader& h) {
    QJsonArray mask;
    for (uint8_t b : h.bConfigMask)
        mask.append(b);
    return {{"wConfigNo", h.wConfigNo},
            {"bVersionMain", h.bVersionMain},
            {"bVersionSub", h.bVersionSub},
            {"bFileYear", h.bFileYear},
            {"bFileMonth", h.bFileMonth},
            {"bFileDay", h.bFileDay},
            {"dwCheckSum", static_cast<qint64>(h.dwCheckSum)},
            {"bConfigMask", mask},
            {"sFileName", h.sFileName},
            {"sRemark", h.sRemark},
            {"sName", h.sName}};
}

QJsonObject SymbolJson(const SymbolEntry& s) {
    QJsonObject o{{"nCanID", static_cast<qint64>(s.nCanID)},
                  {"fExtended", s.fExtended},
                  {"nCycleTime", s.nCycleTime},
                  {"bIsSensor", s.bIsSensor},
                  {"fEnabled", s.fEnabled},
                  {"fRTR", s.fRTR},
                  {"sName", s.sName}};
    // A value of -1 means the record did not carry the field, so the key is left out rather than
    // written as -1.
    if (s.nDLC >= 0)
        o["nDLC"] = s.nDLC;
    if (s.wId >= 0)
        o["wId"] = s.wId;
    return o;
}

QJsonObject VariableJson(const VariableEntry& v) {
    QJsonObject o{{"bIOFunc", v.bIOFunc},
                  {"bIONo", v.bIONo},
                  {"nScaleRaw", v.nScaleRaw},
                  {"dScale", v.Scale()},
                  {"nOffset", v.nOffset},
                  {"nLength", v.nLength},
                  {"bByteIndex", v.bByteIndex},
                  {"bBitIndex", v.bBitIndex},
                  {"nStart", v.Start()},
                  {"nDataType", v.nDataType},
                  {"nDataFormat", v.nDataFormat},
                  {"nCanID", static_cast<qint64>(v.nCanID)},
                  {"fExtended", v.fExtended},
                  {"sName", v.sName},
                  {"sUnit", v.sUnit},
                  {"fEnabled", v.fEnabled}};
    if (v.wId >= 0)
        o["wId"] = v.wId;
    return o;
}

QJsonObject FuncBlockJson(const FuncBlockEntry& f) {
    QJsonObject o{{"wFuncCode", f.wFuncCode},     {"bInput1IOFunc", f.bInput1IOFunc},
                  {"bInput1IONr", f.bInput1IONr}, {"bInput2IOFunc", f.bInput2IOFunc},
                  {"bInput2IONr", f.bInput2IONr}, {"bOutputIOFunc", f.bOutputIOFunc},
                  {"bOutputIONr", f.bOutputIONr}, {"wCycleTime", f.wCycleTime},
                  {"bEnable", f.bEnable}};
    // The six parameters are gathered into an array so the loop can name them nParam1 to nParam6.
    const int32_t params[] = {f.nParam1, f.nParam2, f.nParam3, f.nParam4, f.nParam5, f.nParam6};
    for (int i = 0; i < 6; ++i)
        o[QString("nParam%1").arg(i + 1)] = params[i];
    return o;
}

// The JSON array keeps the order of the vector.
template <typename T, typename F> QJsonArray ArrayOf(const std::vector<T>& items, F toJson) {
    QJsonArray array;
    for (const T& item : items)
        array.append(toJson(item));
    return array;
}

QString CanIdText(uint32_t id, bool extended) {
    // A standard ID is shown as three hex digits, e.g. 0x123. An extended ID is shown as eight
    // digits with a marker, e.g. "0x18FF0001 (29-bit)".
    return extended ? QString::asprintf("0x%08X (29-bit)", id) : QString::asprintf("0x%03X", id);
}

} // namespace

QJsonObject ModuleConfiguration::ToJson() const {
    QJsonObject o;
    if (fHasHeader)
        o["header"] = HeaderJson(header);
    o["symbols"] = ArrayOf(symbols, SymbolJson);
    o["variables"] = ArrayOf(variables, VariableJson);
    o["defaultValues"] = ArrayOf(defaultValues, [](const DefaultValueEntry& d) {
        return QJsonObject{
            {"bIOFunc", d.bIOFunc}, {"bIONo", d.bIONo}, {"nDefaultValue", d.nDefaultValue}};
    });
    o["funcBlocks"] = ArrayOf(funcBlocks, FuncBlockJson);
    return o;
}

QString ModuleConfiguration::ToText() const {
    QString text;
    if (fHasHeader)
        text +=
            QString("  Configuration %1 \"%2\" version %3.%4 of %5.%6.%7, file \"%8\", \"%9\"\n")
                .arg(header.wConfigNo)
                .arg(header.sName)
                .arg(header.bVersionMain)
                .arg(header.bVersionSub)
                .arg(header.bFileDay)
                .arg(header.bFileMonth)
                .arg(header.bFileYear, 2, 10, QChar('0'))
                .arg(header.sFileName)
                .arg(header.sRemark);
    for (const SymbolEntry& s : symbols)
        text += QString("  Message %1 %2 every %3 ms%4%5\n")
                    .arg(s.sName, -16)
                    .arg(CanIdText(s.nCanID, s.fExtended))
                    .arg(s.nCycleTime)
                    .arg(s.fEnabled ? "" : ", disabled")
                    .arg(s.fRTR ? ", remote" : "");
    for (const VariableEntry& v : variables)
        text += QString("    Signal %1 in %2 start %3 length %4 %5 %6 scale %7 offset %8%9\n")
                    .arg(v.sName, -16)
                    .arg(CanIdText(v.nCanID, v.fExtended))
                    .arg(v.Start())
                    .arg(v.nLength)
                    .arg(v.nDataType == 1 ? "signed" : "unsigned")
                    .arg(v.nDataFormat == 1 ? "Motorola" : "Intel")
                    .arg(v.Scale())
                    .arg(v.nOffset)
                    .arg(v.fEnabled ? "" : ", disabled");
    for (const DefaultValueEntry& d : defaultValues)
        text += QString("  Default value I/O %1/%2 = %3\n")
                    .arg(d.bIOFunc)
                    .arg(d.bIONo)
                    .arg(d.nDefaultValue);
    // Function blocks are only counted, not listed.
    text += QString("  %1 function blocks\n").arg(funcBlocks.size());
    return text;
}

} // namespace sim
