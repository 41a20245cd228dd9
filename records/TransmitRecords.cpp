/*
 * Implements the send hierarchy. A container owns configurations, a configuration owns services,
 * and a service owns records, each level through a vector of unique_ptr. Counts are narrowed from
 * size_t through CheckedNarrow, and totals are summed with CheckedAdd rather than plain
 * arithmetic. Deleting an entry first clears its children from the back, then erases it. The sent
 * state rolls up: a parent reports sent only when all its children do, and setting it pushes the
 * value down to every child.
 */
#include "records/TransmitRecords.h"

#include "common/CheckedNarrow.h"
#include "common/ListIndex.h"

using common::CheckedAdd;
using common::CheckedNarrow;

namespace {

int32_t Count(size_t size) {
    return CheckedNarrow<int32_t>(size);
}

// Removes one owned element; 1 when the list became one shorter.
template <typename T> int32_t RemoveAt(std::vector<std::unique_ptr<T>>& list, int32_t index) {
    // An out-of-range index returns 0 and changes nothing; it does not raise.
    if (index < 0 || index >= Count(list.size()))
        return 0;
    const size_t before = list.size();
    list.erase(list.begin() + index);
    // Reports 1 by comparing the sizes before and after the erase; for example, 3 before and 2
    // after gives 1.
    return list.size() + 1 == before ? 1 : 0;
}

template <typename T> T* ItemAt(const std::vector<std::unique_ptr<T>>& list, int32_t index) {
    if (index < 0)
        return nullptr;
    // A negative index gives nullptr here, and any other index goes to CheckedAt; the header
    // states that an index past the end raises.
    return common::CheckedAt(list, index).get();
}

} // namespace

void TSendServiceRecord::SetRecordSize(int32_t Size) {
    // The upper bound is the 256-byte record array, so a size of exactly 256 is accepted.
    if (Size < 0 || Size > static_cast<int32_t>(m_aRec.size()))
        throw common::ERangeError();
    m_nSize = Size;
}

TSendServiceRecord* TSendService::AddRecord(int32_t ServiceNR) {
    if (ServiceNR < 1)
        return nullptr;
    auto record = std::make_unique<TSendServiceRecord>(CheckedNarrow<uint8_t>(ServiceNR));
    // The new count and the narrowed service number are computed before the push, so if either
    // raises, the list and m_nRecCnt stay unchanged.
    const int32_t newCount = CheckedAdd(m_nRecCnt, 1);
    m_ServiceRecLst.push_back(std::move(record));
    m_nRecCnt = newCount;
    return m_ServiceRecLst.back().get();
}

int32_t TSendService::DeleteRecord(int32_t Index) {
    const int32_t removed = RemoveAt(m_ServiceRecLst, Index);
    // m_nRecCnt is lowered only when a removal was reported, which keeps it in step with the list.
    if (removed)
        m_nRecCnt = common::CheckedSub(m_nRecCnt, 1);
    return removed;
}

void TSendService::Clear() {
    // Runs from the back so the indices still to be deleted stay valid; counting up from 0 would
    // skip every other record.
    for (int32_t i = RecordCount() - 1; i >= 0; --i)
        DeleteRecord(i);
}

TSendServiceRecord* TSendService::Record(int32_t Index) const {
    return ItemAt(m_ServiceRecLst, Index);
}

int32_t TSendService::RecordCount() const {
    return Count(m_ServiceRecLst.size());
}

int32_t TSendService::BytesOfRecords() const {
    // Null entries add nothing to the byte total.
    int32_t bytes = 0;
    for (const auto& record : m_ServiceRecLst)
        if (record)
            bytes = CheckedAdd(bytes, record->RecordSize());
    return bytes;
}

bool TSendService::Sended() const {
    // A service with no records counts as sent.
    for (const auto& record : m_ServiceRecLst)
        if (!record->Sended())
            return false;
    return true;
}

void TSendService::SetSended(bool Sended) {
    for (auto& record : m_ServiceRecLst)
        record->SetSended(Sended);
}

TSendService* TSendConfig::AddSendService(int32_t NodeType) {
    if (NodeType < 0)
        return nullptr;
    m_ServiceList.push_back(std::make_unique<TSendService>(CheckedNarrow<uint8_t>(NodeType)));
    return m_ServiceList.back().get();
}

int32_t TSendConfig::DeleteSendService(int32_t Index) {
    if (Index >= 0 && Index < ServiceCount())
        m_ServiceList[static_cast<size_t>(Index)]->Clear();
    return RemoveAt(m_ServiceList, Index);
}

void TSendConfig::Clear() {
    for (int32_t i = ServiceCount() - 1; i >= 0; --i)
        DeleteSendService(i);
}

TSendService* TSendConfig::Service(int32_t Index) const {
    return ItemAt(m_ServiceList, Index);
}

int32_t TSendConfig::ServiceCount() const {
    return Count(m_ServiceList.size());
}

int32_t TSendConfig::AllRecordCounts() const {
    int32_t count = 0;
    for (const auto& service : m_ServiceList)
        count = CheckedAdd(count, service->RecordCount());
    return count;
}

bool TSendConfig::Sended() const {
    for (const auto& service : m_ServiceList)
        if (!service->Sended())
            return false;
    return true;
}

void TSendConfig::SetSended(bool Sended) {
    for (auto& service : m_ServiceList)
        service->SetSended(Sended);
}

TSendConfig* TSendContainer::Add() {
    m_Config.push_back(std::make_unique<TSendConfig>());
    return m_Config.back().get();
}

int32_t TSendContainer::Delete(int32_t Index) {
    if (Index >= 0 && Index < ConfigCount())
        m_Config[static_cast<size_t>(Index)]->Clear();
    return RemoveAt(m_Config, Index);
}

void TSendContainer::Clear() {
    for (int32_t i = ConfigCount() - 1; i >= 0; --i)
        Delete(i);
    // The index list is not tied to the configurations, so it has to be emptied separately.
    ClearIndex();
}

int32_t TSendContainer::AddConfigIndex(int32_t Index) {
    // Any value is stored, with no check against the configurations. The return is the new length:
    // the third call returns 3.
    m_ListOfIndex.push_back(Index);
    return Count(m_ListOfIndex.size());
}

TSendConfig* TSendContainer::Config(int32_t Index) const {
    return ItemAt(m_Config, Index);
}

int32_t TSendContainer::ConfigCount() const {
    return Count(m_Config.size());
}

int32_t TSendContainer::IndexCount() const {
    return Count(m_ListOfIndex.size());
}
