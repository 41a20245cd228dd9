#pragma once
// The records of a configuration between building and sending: a record, the
// records of one service block, a configuration for one target module, and a
// container of configurations. Each owns its children.

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

using TMURIXRec = std::array<uint8_t, 256>;
using TArrayOfInt = std::vector<int32_t>;

class TSendServiceRecord {
  public:
    explicit TSendServiceRecord(uint8_t ServiceNo = 0) : m_bDienstNo(ServiceNo) {}

    uint16_t NodeID() const { return m_wNodeID; }
    uint8_t ServiceNo() const { return m_bDienstNo; }

    TMURIXRec& RecordData() { return m_aRec; }
    const TMURIXRec& RecordData() const { return m_aRec; }

    int32_t RecordSize() const { return m_nSize; }
    // Sizes outside 0..256 raise: the record array holds no more.
    void SetRecordSize(int32_t Size);

    const QString& Info() const { return m_sInfo; }
    void SetInfo(const QString& Info) { m_sInfo = Info; }

    bool Sended() const { return m_fSended; }
    void SetSended(bool Sended) { m_fSended = Sended; }

  private:
    uint16_t m_wNodeID = 0;
    uint8_t m_bDienstNo = 0;
    TMURIXRec m_aRec{};
    int32_t m_nSize = 0;
    QString m_sInfo;
    bool m_fSended = false;
};

class TSendService {
  public:
    explicit TSendService(uint8_t NodeType = 0) : m_bNodeType(NodeType) {}

    uint8_t NodeType() const { return m_bNodeType; }
    uint8_t NodeNo() const { return m_bNodeNo; }

    // nullptr below 1; above 255 raises a range error and adds nothing.
    TSendServiceRecord* AddRecord(int32_t ServiceNR);
    // 1 when a record was removed, 0 for an index out of range.
    int32_t DeleteRecord(int32_t Index);
    void Clear();

    // nullptr for a negative index; past the end raises.
    TSendServiceRecord* Record(int32_t Index) const;
    int32_t RecordCount() const;
    int32_t BytesOfRecords() const;

    bool Sended() const;
    void SetSended(bool Sended);

  private:
    uint8_t m_bNodeType = 0;
    uint8_t m_bNodeNo = 0;
    std::vector<std::unique_ptr<TSendServiceRecord>> m_ServiceRecLst;
    int32_t m_nRecCnt = 0;
};

class TSendConfig {
  public:
    int32_t TargetID() const { return m_nTargetID; }
    void SetTargetID(int32_t TargetID) { m_nTargetID = TargetID; }
    int32_t ModulNO() const { return m_nModulNO; }
    void SetModulNO(int32_t ModulNO) { m_nModulNO = ModulNO; }
    uint16_t ConfigNo() const { return m_wConfigNo; }
    void SetConfigNo(uint16_t ConfigNo) { m_wConfigNo = ConfigNo; }
    const QString& Name() const { return m_strName; }
    void SetName(const QString& Name) { m_strName = Name; }

    // nullptr below 0; above 255 raises a range error and adds nothing.
    TSendService* AddSendService(int32_t NodeType);
    int32_t DeleteSendService(int32_t Index);
    void Clear();

    TSendService* Service(int32_t Index) const;
    int32_t ServiceCount() const;
    int32_t AllRecordCounts() const;

    bool Sended() const;
    void SetSended(bool Sended);

  private:
    int32_t m_nTargetID = 0;
    int32_t m_nModulNO = 0;
    uint16_t m_wConfigNo = 0;
    std::vector<std::unique_ptr<TSendService>> m_ServiceList;
    QString m_strName;
};

class TSendContainer {
  public:
    TSendConfig* Add();
    int32_t Delete(int32_t Index);
    void Clear();
    void ClearIndex() { m_ListOfIndex.clear(); }
    int32_t AddConfigIndex(int32_t Index);

    TSendConfig* Config(int32_t Index) const;
    int32_t ConfigCount() const;
    int32_t IndexCount() const;
    const TArrayOfInt& ListOfIndex() const { return m_ListOfIndex; }

  private:
    std::vector<std::unique_ptr<TSendConfig>> m_Config;
    TArrayOfInt m_ListOfIndex;
};
