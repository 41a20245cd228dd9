/*
 * Checks the send-side record containers: a TSendContainer holds TSendConfig objects, each
 * TSendConfig holds TSendService entries per node type, and each TSendService holds
 * TSendServiceRecord buffers. A negative node type or a service number of 0 or below gives null,
 * and 256 throws ERangeError. Index reads give null below zero and throw EListError past the end.
 * Sended flags roll up from records to services to the whole configuration.
 */
#include "records/TransmitRecords.h"
#include "common/CheckedNarrow.h"
#include "common/ListIndex.h"

#include <gtest/gtest.h>

namespace {

TEST(SendService, AddRecordChecksTheServiceNumber) {
    TSendService service(24);
    EXPECT_EQ(service.AddRecord(0), nullptr);
    EXPECT_EQ(service.AddRecord(-5), nullptr);
    TSendServiceRecord* record = service.AddRecord(240);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ServiceNo(), 240);
    EXPECT_EQ(record->RecordSize(), 0);
    EXPECT_FALSE(record->Sended());
    EXPECT_EQ(record->RecordData(), TMURIXRec{});
    // 256 is outside the service number's range, so the add throws before the record is linked.
    EXPECT_THROW(service.AddRecord(256), common::ERangeError);
    EXPECT_EQ(service.RecordCount(), 1); // the refused record is not linked
}

TEST(SendService, DeleteAndIndexRules) {
    TSendService service;
    service.AddRecord(1)->SetRecordSize(10);
    // 256 is accepted as a size, and BytesOfRecords sums the sizes: 10 + 256 = 266.
    service.AddRecord(2)->SetRecordSize(256);
    EXPECT_EQ(service.BytesOfRecords(), 266);
    EXPECT_EQ(service.Record(-1), nullptr);
    EXPECT_THROW(service.Record(2), common::EListError);
    // Deleting at RecordCount or at -1 is out of range and returns 0 without throwing; an in-range
    // delete returns 1 and shifts later records down.
    EXPECT_EQ(service.DeleteRecord(service.RecordCount()), 0);
    EXPECT_EQ(service.DeleteRecord(-1), 0);
    EXPECT_EQ(service.RecordCount(), 2);
    EXPECT_EQ(service.DeleteRecord(0), 1);
    EXPECT_EQ(service.Record(0)->ServiceNo(), 2);
    service.Clear();
    EXPECT_EQ(service.RecordCount(), 0);
    EXPECT_EQ(service.BytesOfRecords(), 0);
}

TEST(SendServiceRecord, SizeBeyondTheRecordArrayRaises) {
    TSendServiceRecord record(1);
    EXPECT_THROW(record.SetRecordSize(257), common::ERangeError);
    EXPECT_THROW(record.SetRecordSize(-1), common::ERangeError);
    // Neither failed size write changes the size, which stays 0; together with the 256 above,
    // sizes 0 to 256 are the accepted range.
    EXPECT_EQ(record.RecordSize(), 0);
}

TEST(SendConfig, AddSendServiceChecksTheNodeType) {
    TSendConfig config;
    EXPECT_EQ(config.AddSendService(-1), nullptr);
    ASSERT_NE(config.AddSendService(24), nullptr);
    EXPECT_EQ(config.Service(0)->NodeType(), 24);
    EXPECT_THROW(config.AddSendService(256), common::ERangeError);
    EXPECT_EQ(config.ServiceCount(), 1);
    EXPECT_EQ(config.Service(-1), nullptr);
    EXPECT_THROW(config.Service(1), common::EListError);
    EXPECT_EQ(config.DeleteSendService(1), 0);
    EXPECT_EQ(config.DeleteSendService(0), 1);
    EXPECT_EQ(config.ServiceCount(), 0);
}

TEST(SendConfig, SendedIsTrueOnlyWhenEveryRecordWasSent) {
    TSendConfig config;
    // With no records there is nothing unsent, so an empty configuration and an empty service both
    // count as sent.
    EXPECT_TRUE(config.Sended());
    EXPECT_EQ(config.AllRecordCounts(), 0);

    TSendService* empty = config.AddSendService(24);
    EXPECT_TRUE(empty->Sended());
    TSendService* first = config.AddSendService(24);
    TSendService* second = config.AddSendService(24);
    for (int i = 0; i < 3; ++i) {
        first->AddRecord(1);
        second->AddRecord(2);
    }
    EXPECT_EQ(config.AllRecordCounts(), 6);

    config.SetSended(true);
    EXPECT_TRUE(config.Sended());
    // SetSended on the configuration writes the flag into every record of every service.
    config.SetSended(false);
    for (TSendService* service : {first, second})
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(service->Record(i)->Sended());
    EXPECT_TRUE(empty->Sended());

    first->Record(1)->SetSended(true);
    EXPECT_FALSE(first->Sended());
    // A service's SetSended marks all its records, but the configuration stays unsent while any
    // record of the second service is not.
    first->SetSended(true);
    EXPECT_TRUE(first->Sended());
    EXPECT_FALSE(config.Sended());
    second->Record(0)->SetSended(true);
    second->Record(1)->SetSended(true);
    EXPECT_FALSE(config.Sended());
    second->Record(2)->SetSended(true);
    EXPECT_TRUE(config.Sended());
}

TEST(SendContainer, ClearEmptiesConfigurationsAndIndexes) {
    TSendContainer container;
    container.Add()->AddSendService(24)->AddRecord(1);
    container.Add();
    // AddConfigIndex returns 1 and then 2 as indexes are added. Delete(2) is past the two
    // configurations and returns 0.
    EXPECT_EQ(container.AddConfigIndex(1), 1);
    EXPECT_EQ(container.AddConfigIndex(0), 2);
    EXPECT_EQ(container.ConfigCount(), 2);
    EXPECT_EQ(container.Delete(2), 0);
    EXPECT_EQ(container.Delete(1), 1);
    EXPECT_EQ(container.ConfigCount(), 1);

    container.Clear();
    EXPECT_EQ(container.ConfigCount(), 0);
    EXPECT_EQ(container.IndexCount(), 0);
}

} // namespace
