#pragma once
// The module configuration in memory: module type, header, messages and their
// signals, default values and function blocks, and its translation into the
// protocol records of a transmission.

#include "records/SymbolRecords.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TDetectNode;
class TSendConfig;
class TSendService;
class TSendServiceRecord;

class TSymbolsObject {
  public:
    // Hands a built configuration to whoever sends it (the I/O object); the
    // second argument is the number of configurations to send.
    using TConfigSender = std::function<bool(TSendConfig& Config, int32_t Count)>;

    // Negative counts raise std::invalid_argument.
    TSymbolsObject(int32_t MaxSymbols, int32_t MaxVariable, int32_t MaxDefaultValues,
                   int32_t MaxFuncBlockValues);
    ~TSymbolsObject();
    TSymbolsObject(const TSymbolsObject&) = delete;
    TSymbolsObject& operator=(const TSymbolsObject&) = delete;

    // Resets messages, signals, default values and function blocks to the
    // default thermocouple configuration; the header and the ids stay.
    void New();

    // A file that is no module configuration fails with its reason in Error;
    // what a file that loads has beyond the configuration, and is not taken,
    // is in LoadWarnings (one line each) until the next load.
    bool LoadFromFile(const QString& AFile, QString& Error);
    const QStringList& LoadWarnings() const { return m_LoadWarnings; }
    bool SaveToFile(QString& AFile, QString& Error);

    // Where SendConfig builds its records and who sends them.
    void SetTransmission(TSendConfig* SendConfig, TConfigSender Sender);
    // Builds the records for the given module and starts the transmission.
    // Values that can't be transmitted raise common::ERangeError; nothing is
    // sent then.
    void SendConfig(TDetectNode* DetectNode);

    const TMURIXSymbols& Symbols() const { return m_pSyms; }
    const TMURIXHardware& Hardware() const { return m_MURIXHw; }
    TMURIXConfigInfo& ConfigInfo() { return m_MURIXInfo; }
    const TMURIXConfigInfo& ConfigInfo() const { return m_MURIXInfo; }
    const TMURIXDefaultValues& DefaultValues() const { return m_pDefValues; }
    const TMURIXFuncBlockValues& FuncBlockValues() const { return m_pFuncValues; }

    // Range-checked element access: an index outside its array raises
    // common::EListError.
    TMURIXSymbol& Symbol(int32_t Index) const;
    TMURIXVariable& Variable(int32_t SymbolIndex, int32_t VariableIndex) const;
    TMURIXDefaultValue& DefaultValue(int32_t Index) const;
    TMURIXFuncBlockValue& FuncBlockValue(int32_t Index) const;

    int32_t MaxSyms() const { return m_nMaxSyms; }
    int32_t MaxVars() const { return m_nMaxVars; }
    int32_t MaxDefValues() const { return m_nMaxDefValues; }
    int32_t MaxFuncValues() const { return m_nMaxFuncValues; }

    // The module's own bit rate as a bus-timing value.
    uint16_t TargetBitrate() const;
    void SetTargetBitrate(uint16_t Value);

    bool UseExtendedSymbols() const;
    bool UseCustomBitrate() const;
    bool MustSendAsExtended() const { return m_fMustSendAsExt; }
    void SetMustSendAsExtended(bool Value) { m_fMustSendAsExt = Value; }

  private:
    // Which element a record describes: service number, symbol or element
    // index, and for variables the variable index.
    struct TElementKey {
        int32_t nService = 0;
        int32_t nIndex = 0;
        int32_t nSubIndex = 0;
    };

    uint16_t NextSymbolId() const;
    static uint16_t NextVariableId(const TMURIXSymbol& Symbol);

    void UpdateSymbolEnabled();
    int32_t BuildSendConfig(TSendConfig* Config);
    int32_t AddControlRecord(TSendService* Service, uint8_t Command, const QString& Value);
    int32_t AddServiceRecords(TSendService* Service, int32_t ServiceNumber);
    int32_t BuildConfigInfoRecord(TSendServiceRecord& Record, int32_t ServiceNumber);
    int32_t BuildElementRecord(TSendServiceRecord& Record, const TElementKey& Key);

    TMURIXHardware m_MURIXHw;
    TMURIXConfigInfo m_MURIXInfo;
    TMURIXSymbols m_pSyms;
    TMURIXDefaultValues m_pDefValues;
    TMURIXFuncBlockValues m_pFuncValues;
    int32_t m_nMaxSyms = 0;
    int32_t m_nMaxVars = 0;
    int32_t m_nMaxDefValues = 0;
    int32_t m_nMaxFuncValues = 0;
    bool m_fMustSendAsExt = false;
    QStringList m_LoadWarnings;

    TSendConfig* m_pSendConfig = nullptr;
    TConfigSender m_SendHandler;
};
