/*
 * Runs the program's own record builder against simulated modules on the in-memory SimTestBus,
 * then checks what the modules make of it. BuildRecords turns a TSymbolsObject into a TSendConfig,
 * and Transmit writes each record through the bus's requester. ExpectSameConfiguration then
 * compares the module's committed configuration field by field with what was sent. Further tests
 * cover transfer rules (a clear opens a transfer, only an end with the same tag commits it),
 * injected faults, DETECT timing, cyclic messages, the replaying node, the record decoder, signal
 * bit placement and the fixed temperature curves.
 */
#include "SimTestBus.h"

#include "config/BitrateCodes.h"
#include "config/SymbolsObject.h"
#include "records/DetectNode.h"
#include "records/TransmitRecords.h"
#include "sim/RecordDecoder.h"
#include "sim/ReplayingNode.h"
#include "sim/SignalCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace {

using sim::ModuleConfiguration;
using simtest::SimTestBus;

constexpr uint8_t kProtocol1 = 0x20; // 1.0
constexpr uint8_t kProtocol2 = 0x40; // 2.0

// Only the number and protocol are set. Address() follows from the number (module 1 is 0x601 in
// these tests), and protocol 2.0 makes TakesLongForm true, as the Long cases below rely on.
sim::ModuleIdentity Module(uint8_t number, uint8_t protocol = kProtocol2) {
    sim::ModuleIdentity identity;
    identity.moduleNo = number;
    identity.protocolVersion = protocol;
    return identity;
}

// Builds the records of a configuration for one module as the program does.
TSendConfig BuildRecords(TSymbolsObject& symbols, const sim::ModuleIdentity& module) {
    // SetTransmission makes SendConfig write its records into this TSendConfig. Long-form modules
    // get the layout that carries the DLC and id fields, which short form leaves out.
    TSendConfig records;
    symbols.SetTransmission(&records, nullptr);
    symbols.SetMustSendAsExtended(module.TakesLongForm());
    TDetectNode node;
    // The node is given the number and address as decimal text, which TDetectNode parses back into
    // integers.
    node.SetModulNO(QString::number(module.moduleNo));
    node.SetTargetID(QString::number(module.Address()));
    symbols.SendConfig(&node);
    return records;
}

// Writes every record; returns the write statuses that were not "done".
std::vector<uint8_t> Transmit(SimTestBus& bus, const TSendConfig& records, uint16_t target) {
    // Records are written in service order, and a failure does not stop the rest, so a refused
    // record is followed by the end record's own status.
    std::vector<uint8_t> failures;
    for (int32_t s = 0; s < records.ServiceCount(); ++s)
        for (int32_t r = 0; r < records.Service(s)->RecordCount(); ++r) {
            const TSendServiceRecord& record = *records.Service(s)->Record(r);
            const uint8_t status = bus.Write(target, record.RecordData().data(),
                                             static_cast<uint16_t>(record.RecordSize()));
            if (status != MURIX_WRITE_DONE)
                failures.push_back(status);
        }
    return failures;
}

// Field-by-field comparison of what a module holds with what was sent.
void ExpectSameConfiguration(const TSymbolsObject& sent, const ModuleConfiguration& got,
                             bool longForm) {
    const TMURIXConfigInfo& info = sent.ConfigInfo();
    ASSERT_TRUE(got.fHasHeader);
    EXPECT_EQ(got.header.wConfigNo, info.wConfigNo);
    EXPECT_EQ(got.header.bVersionMain, info.bVersionMain);
    EXPECT_EQ(got.header.bVersionSub, info.bVersionSub);
    // The module keeps a two-digit year, so 2024 is stored as 24.
    EXPECT_EQ(got.header.bFileYear, info.wFileYear % 100);
    EXPECT_EQ(got.header.bFileMonth, info.bFileMonth);
    EXPECT_EQ(got.header.bFileDay, info.bFileDay);
    // Before comparing, header texts are cut to 41 characters, symbol and variable names to 24,
    // and units to 8.
    EXPECT_EQ(got.header.sName, info.sName.left(41));
    EXPECT_EQ(got.header.sFileName, info.sFileName.left(41));
    EXPECT_EQ(got.header.sRemark, info.sRemark.left(41));

    ASSERT_EQ(got.symbols.size(), sent.Symbols().size());
    // v runs through the module's variables, which form one flat list in symbol order; the check
    // after the loop ensures no variable is left over.
    size_t v = 0;
    for (size_t i = 0; i < sent.Symbols().size(); ++i) {
        SCOPED_TRACE(testing::Message() << "symbol " << i);
        const TMURIXSymbol& s = *sent.Symbols()[i];
        const sim::SymbolEntry& g = got.symbols[i];
        EXPECT_EQ(g.nCanID, static_cast<uint32_t>(s.nCanID));
        EXPECT_EQ(g.fExtended, s.fExtended);
        EXPECT_EQ(g.nCycleTime, s.nPeriod);
        EXPECT_EQ(g.bIsSensor, s.bIsSensor);
        EXPECT_EQ(g.fEnabled, s.fEnabled);
        EXPECT_EQ(g.fRTR, s.fRTR);
        EXPECT_EQ(g.sName, s.sName.left(24));
        // DLC and wId only travel in long form; a short-form module reports -1 for them.
        EXPECT_EQ(g.nDLC, longForm ? s.nDLC : -1);
        EXPECT_EQ(g.wId, longForm ? s.wId : -1);
        for (const auto& var : s.pVars) {
            SCOPED_TRACE(testing::Message() << "variable " << v);
            ASSERT_LT(v, got.variables.size());
            const sim::VariableEntry& gv = got.variables[v++];
            EXPECT_EQ(gv.bIOFunc, var->bIOFunc);
            EXPECT_EQ(gv.bIONo, var->bIONo);
            // Scale is held as fixed point with 16 fraction bits: 0.1 * 65536 = 6553.6, which
            // rounds to 6554. Offset is rounded to a whole number, so -40 stays -40.
            EXPECT_EQ(gv.nScaleRaw, std::lround(var->dScale * 65536.0));
            EXPECT_EQ(gv.nOffset, std::lround(var->dOffset));
            EXPECT_EQ(gv.nLength, var->nLength);
            EXPECT_EQ(gv.Start(), var->nStart);
            EXPECT_EQ(gv.nDataType, var->nDataType);
            EXPECT_EQ(gv.nDataFormat, var->nDataFormat);
            EXPECT_EQ(gv.nCanID, static_cast<uint32_t>(s.nCanID));
            EXPECT_EQ(gv.fExtended, s.fExtended);
            EXPECT_EQ(gv.wId, longForm ? var->wId : -1);
            EXPECT_EQ(gv.sName, var->sName.left(24));
            EXPECT_EQ(gv.sUnit, var->sUnit.left(8));
            EXPECT_EQ(gv.fEnabled, var->fEnabled);
        }
    }
    EXPECT_EQ(v, got.variables.size());

    // Default values and function blocks are compared in the order they were sent.
    ASSERT_EQ(got.defaultValues.size(), sent.DefaultValues().size());
    for (size_t i = 0; i < got.defaultValues.size(); ++i) {
        EXPECT_EQ(got.defaultValues[i].bIOFunc, sent.DefaultValues()[i]->bIOFunc);
        EXPECT_EQ(got.defaultValues[i].bIONo, sent.DefaultValues()[i]->bIONo);
        EXPECT_EQ(got.defaultValues[i].nDefaultValue, sent.DefaultValues()[i]->nDefaultValue);
    }
    ASSERT_EQ(got.funcBlocks.size(), sent.FuncBlockValues().size());
    for (size_t i = 0; i < got.funcBlocks.size(); ++i) {
        const TMURIXFuncBlockValue& f = *sent.FuncBlockValues()[i];
        const sim::FuncBlockEntry& g = got.funcBlocks[i];
        EXPECT_EQ(g.wFuncCode, f.wFuncCode);
        EXPECT_EQ(g.bInput1IOFunc, f.bInput1IOFunc);
        EXPECT_EQ(g.bInput1IONr, f.bInput1IONr);
        EXPECT_EQ(g.bInput2IOFunc, f.bInput2IOFunc);
        EXPECT_EQ(g.bInput2IONr, f.bInput2IONr);
        EXPECT_EQ(g.bOutputIOFunc, f.bOutputIOFunc);
        EXPECT_EQ(g.bOutputIONr, f.bOutputIONr);
        EXPECT_EQ(std::tie(g.nParam1, g.nParam2, g.nParam3, g.nParam4, g.nParam5, g.nParam6),
                  std::tie(f.nParam1, f.nParam2, f.nParam3, f.nParam4, f.nParam5, f.nParam6));
        EXPECT_EQ(g.wCycleTime, f.wCycleTime);
        EXPECT_EQ(g.bEnable, f.bEnable);
    }
}

struct RoundTripCase {
    const char* name;
    uint8_t protocol;
    // Applied to the default symbols before records are built; a lambda with no captures converts
    // to this plain function pointer.
    void (*edit)(TSymbolsObject&);
};

class RecordRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RecordRoundTrip, ModuleDecodesWhatWasSent) {
    const RoundTripCase& c = GetParam();
    SimTestBus bus;
    const sim::ModuleIdentity identity = Module(2, c.protocol);
    sim::SimulatedModule& module = bus.AddModule(identity);
    TSymbolsObject symbols(3, 4, 1, 8);
    // The edit must come before BuildRecords, since the records are built from the symbols as they
    // stand at that moment.
    c.edit(symbols);
    const TSendConfig records = BuildRecords(symbols, identity);

    // An empty failure list means every record, the end included, was answered done.
    EXPECT_TRUE(Transmit(bus, records, identity.Address()).empty());
    ASSERT_TRUE(module.HasConfiguration());
    ExpectSameConfiguration(symbols, module.CommittedConfiguration(), identity.TakesLongForm());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RecordRoundTrip,
    ::testing::Values(RoundTripCase{"DefaultShort", kProtocol1, [](TSymbolsObject&) {}},
                      RoundTripCase{"DefaultLong", kProtocol2, [](TSymbolsObject&) {}},
                      RoundTripCase{"ExtendedIdsLong", kProtocol2,
                                    [](TSymbolsObject& s) {
                                        // 0x1FFFFFFF is the highest 29-bit extended CAN id.
                                        s.Symbol(0).fExtended = true;
                                        s.Symbol(0).nCanID = 0x1FFFFFFF;
                                        s.Symbol(2).fExtended = true;
                                        s.Symbol(2).nCanID = 0x18FF0010;
                                    }},
                      RoundTripCase{"ExtendedIdsShort", kProtocol1,
                                    [](TSymbolsObject& s) {
                                        // An extended id in the short form, which must still
                                        // arrive with the extended flag.
                                        s.Symbol(1).fExtended = true;
                                        s.Symbol(1).nCanID = 0x12345;
                                    }},
                      RoundTripCase{"CustomBitrateAndEdits", kProtocol2,
                                    [](TSymbolsObject& s) {
                                        s.SetTargetBitrate(0x7F7F);
                                        s.Variable(0, 0).dScale = 0.1;
                                        s.Variable(0, 0).dOffset = -40;
                                        // Format 1 is the Motorola bit order, as in the signal
                                        // codec test below; a start of 8 places the signal inside
                                        // the message.
                                        s.Variable(0, 1).nDataFormat = 1;
                                        s.Variable(0, 1).nStart = 8;
                                        s.Variable(1, 2).nDataType = 0;
                                        // A disabled variable must still arrive, with fEnabled
                                        // false.
                                        s.Variable(2, 3).fEnabled = false;
                                        s.Symbol(1).fRTR = true;
                                        // 65535 checks a period at the top of 16 bits.
                                        s.Symbol(1).nPeriod = 65535;
                                        // A 45-character name checks the cut to 41 in the header.
                                        s.ConfigInfo().sName = QString(45, 'N');
                                    }},
                      RoundTripCase{"AllOfAMessageDisabledShort", kProtocol1,
                                    [](TSymbolsObject& s) {
                                        // Every variable of message 1 is disabled, in the short
                                        // form.
                                        for (int j = 0; j < 4; ++j)
                                            s.Variable(1, j).fEnabled = false;
                                        s.SetTargetBitrate(0x011C);
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimulatedModule, OnlyTheAddressedModuleTakesTheConfiguration) {
    SimTestBus bus;
    sim::SimulatedModule& one = bus.AddModule(Module(1));
    sim::SimulatedModule& two = bus.AddModule(Module(2));
    TSymbolsObject symbols(3, 4, 1, 8);
    EXPECT_TRUE(
        Transmit(bus, BuildRecords(symbols, two.Identity()), two.Identity().Address()).empty());
    EXPECT_FALSE(one.HasConfiguration());
    EXPECT_TRUE(two.HasConfiguration());
}

TEST(SimulatedModule, HalfATransferKeepsThePreviousConfiguration) {
    SimTestBus bus;
    const sim::ModuleIdentity identity = Module(1);
    sim::SimulatedModule& module = bus.AddModule(identity);
    TSymbolsObject first(3, 4, 1, 8);
    // The first transfer commits the default configuration, whose symbol 0 has id 0x100.
    Transmit(bus, BuildRecords(first, identity), identity.Address());
    ASSERT_TRUE(module.HasConfiguration());

    TSymbolsObject second(3, 4, 1, 8);
    second.Symbol(0).nCanID = 0x300;
    const TSendConfig records = BuildRecords(second, identity);
    // Everything but the end record.
    for (int32_t s = 0; s + 1 < records.ServiceCount(); ++s)
        for (int32_t r = 0; r < records.Service(s)->RecordCount(); ++r) {
            // s + 1 < ServiceCount leaves out the last service, the one holding the end record, so
            // this transfer is opened but never ended.
            const TSendServiceRecord& record = *records.Service(s)->Record(r);
            bus.Write(identity.Address(), record.RecordData().data(),
                      static_cast<uint16_t>(record.RecordSize()));
        }
    // Without its end, the second transfer is not committed, and the module still holds the first
    // transfer's 0x100.
    EXPECT_EQ(module.CommittedConfiguration().symbols[0].nCanID, 0x100u);

    // An end record without a clear before it commits nothing either.
    const uint8_t end[] = {0xF0, 0x02};
    TSymbolsObject third(3, 4, 1, 8);
    third.Symbol(0).nCanID = 0x400;
    // This end carries the same transferTag as the clear that opened the second transfer, so it is
    // answered done and commits that transfer: the id becomes 0x300. third is never turned into
    // records, so its 0x400 can't appear.
    EXPECT_EQ(bus.Write(identity.Address(), end, 2), MURIX_WRITE_DONE);
    EXPECT_EQ(module.CommittedConfiguration().symbols[0].nCanID, 0x300u);
}

TEST(SimulatedModule, ARejectedRecordSpoilsTheTransfer) {
    SimTestBus bus;
    const sim::ModuleIdentity identity = Module(1, kProtocol1);
    sim::SimulatedModule& module = bus.AddModule(identity);
    QStringList log;
    // SetLog collects the module's log lines so that the rejection reason can be checked.
    module.SetLog([&log](const QString& line) { log << line; });
    const uint8_t clear[] = {0xF0, 0x01};
    const uint8_t badSymbol[] = {0x01, 0x01, 0x01, 0x00}; // far too short
    const uint8_t end[] = {0xF0, 0x02};
    bus.Write(identity.Address(), clear, 2);
    // A four-byte symbol record is refused, and the end that follows then commits nothing.
    bus.Write(identity.Address(), badSymbol, 4);
    bus.Write(identity.Address(), end, 2);
    EXPECT_FALSE(module.HasConfiguration());
    EXPECT_TRUE(log.join('\n').contains("rejected")) << qPrintable(log.join('\n'));
}

// The module stores every record it is given, a repeated one too (so a
// writer that repeats a record is caught), but a transfer it has not
// committed is dropped when the next one starts with "Clear configuration".
TEST(SimulatedModule, RepeatsAreStoredButClearDropsAnUncommittedTransfer) {
    SimTestBus bus;
    const sim::ModuleIdentity identity = Module(1);
    sim::SimulatedModule& module = bus.AddModule(identity);
    TSymbolsObject symbols(3, 4, 1, 8);
    const TSendConfig records = BuildRecords(symbols, identity);
    // Writes one record, chosen by service and record index, with the bus's current tag.
    auto write = [&](int32_t service, int32_t record) {
        const TSendServiceRecord& r = *records.Service(service)->Record(record);
        return bus.Write(identity.Address(), r.RecordData().data(),
                         static_cast<uint16_t>(r.RecordSize()));
    };
    // Half a transfer, a symbol twice, then a new transfer from the start.
    write(0, 0);
    write(1, 0);
    write(2, 0);
    write(2, 0);
    // Transmit starts with a clear, which drops the half transfer and its repeated symbol, so
    // exactly the three sent symbols are committed.
    EXPECT_TRUE(Transmit(bus, records, identity.Address()).empty());
    ASSERT_TRUE(module.HasConfiguration());
    EXPECT_EQ(module.CommittedConfiguration().symbols.size(), 3u);

    // Inside one transfer a repeated record is stored again.
    for (int32_t s = 0; s < records.ServiceCount(); ++s)
        for (int32_t r = 0; r < records.Service(s)->RecordCount(); ++r) {
            write(s, r);
            // Service 2 carries the symbol records here, so writing its first record twice in one
            // transfer commits four symbols instead of three.
            if (s == 2 && r == 0)
                write(s, r);
        }
    EXPECT_EQ(module.CommittedConfiguration().symbols.size(), 4u);
}

// "End configuration" commits only the transfer that "Clear configuration"
// with the same tag opened: an end of another transfer, or one after a
// restart that lost the clear, is refused with an error.
TEST(SimulatedModule, RefusesAnEndWithoutAClearOfTheSameTransfer) {
    struct Case {
        const char* name;
        uint32_t clearTag; // 0: no clear
        uint32_t endTag;
        uint8_t status;
    };
    const Case cases[] = {
        {"same transfer", 0x11223344, 0x11223344, MURIX_WRITE_DONE},
        {"another transfer's end", 0x11223344, 0x55667788, MURIX_WRITE_REFUSED},
        {"no clear", 0, 0x11223344, MURIX_WRITE_REFUSED},
    };
    const uint8_t clear[] = {0xF0, 0x01};
    const uint8_t end[] = {0xF0, 0x02};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs on a fresh bus, so no clear from an earlier case can be matched.
        SimTestBus bus;
        const sim::ModuleIdentity identity = Module(1);
        sim::SimulatedModule& module = bus.AddModule(identity);
        if (c.clearTag != 0) {
            // Write stamps clear and end records with transferTag, so setting it before each write
            // chooses the tag the module sees.
            bus.transferTag = c.clearTag;
            ASSERT_EQ(bus.Write(identity.Address(), clear, 2), MURIX_WRITE_DONE);
        }
        bus.transferTag = c.endTag;
        EXPECT_EQ(bus.Write(identity.Address(), end, 2), c.status);
        EXPECT_EQ(module.HasConfiguration(), c.status == MURIX_WRITE_DONE);
    }
}

// The answer to "End configuration" goes out only once the configuration is
// committed (and the state written), so a confirmed end is a stored one.
TEST(SimulatedModule, CommitsBeforeItAnswersTheEnd) {
    const sim::ModuleIdentity identity = Module(1);
    bool endAnswered = false;
    bool committedWhenAnswered = false;
    // The transmit callback needs the module it belongs to, so it reaches it through self, which
    // is set once the module is constructed. HasConfiguration at that moment shows whether the
    // commit came first.
    sim::SimulatedModule* self = nullptr;
    sim::SimulatedModule module(identity, {}, [&](const sim::CanFrame& frame) {
        // An answer has bit 0x40 of byte 0 set; bytes 2 and 3 pick out the end-configuration
        // answer.
        if ((frame.data[0] & 0x40) && frame.data[2] == 0xF0 && frame.data[3] == 0x02) {
            endAnswered = true;
            committedWhenAnswered = self->HasConfiguration();
        }
    });
    self = &module;
    auto request = [&](uint8_t command) {
        sim::CanFrame frame;
        frame.id = 0x7E7;
        frame.length = 8;
        // A request to the module's address: 0x80 with the high address bits in byte 0 and the low
        // byte in byte 1, so 0x601 gives 0x86, 0x01. Bytes 4 to 7 are the same in both requests.
        frame.data = {static_cast<uint8_t>(0x80 | (identity.Address() >> 8)),
                      static_cast<uint8_t>(identity.Address()),
                      0xF0,
                      command,
                      1,
                      2,
                      3,
                      4};
        // The module is fed directly, with no bus and no time step, so the end must be answered
        // within these two Receive calls.
        module.Receive(frame);
    };
    request(1);
    request(2);
    EXPECT_TRUE(endAnswered);
    EXPECT_TRUE(committedWhenAnswered);
}

// What a module committed survives a restart of the simulator: it keeps
// the records and decodes them again.
TEST(SimulatedModule, KeepsItsConfigurationAcrossARestart) {
    SimTestBus bus;
    const sim::ModuleIdentity identity = Module(1);
    sim::SimulatedModule& module = bus.AddModule(identity);
    TSymbolsObject symbols(3, 4, 1, 8);
    symbols.Symbol(0).nCanID = 0x321;
    ASSERT_TRUE(Transmit(bus, BuildRecords(symbols, identity), identity.Address()).empty());
    ASSERT_TRUE(module.HasConfiguration());

    // A new module with no transmit callback is given only the stored records and must decode them
    // into the same configuration.
    sim::SimulatedModule restarted(identity, {}, nullptr);
    ASSERT_TRUE(restarted.RestoreConfiguration(module.CommittedRecords()));
    EXPECT_TRUE(restarted.HasConfiguration());
    EXPECT_EQ(restarted.CommittedConfiguration().ToJson(),
              module.CommittedConfiguration().ToJson());
    sim::SimulatedModule broken(identity, {}, nullptr);
    // A two-byte record that can't be decoded makes the restore fail and leaves the module empty.
    EXPECT_FALSE(broken.RestoreConfiguration({QByteArray("\x01\x01", 2)}));
    EXPECT_FALSE(broken.HasConfiguration());
}

sim::CanFrame ProtocolFrame(std::vector<uint8_t> bytes) {
    sim::CanFrame frame;
    // Every protocol frame in these tests uses id 0x7E7.
    frame.id = 0x7E7;
    frame.length = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), frame.data.begin());
    return frame;
}

// The replaying node answers a request with an answer it saw to a request of
// the same kind and module, never with one of another kind.
TEST(ReplayingNode, RepeatsAnAnswerToTheSameKindOfRequest) {
    sim::ReplayingNode node(1, 1.0, 0.0);
    // An answer frame is only remembered, and Seen returns nothing for it. Byte 0 is 0xC6 = 0xC0 |
    // 0x06 for address 0x601.
    const sim::CanFrame endEcho = ProtocolFrame({0xC6, 0x01, 0xF0, 0x02, 1, 2, 3, 4});
    EXPECT_FALSE(node.Seen(endEcho));
    EXPECT_FALSE(node.Seen(ProtocolFrame({0xC6, 0x01, 0x01, 0x00, 0x24}))); // a download start's

    // A request (0x86) for the same module and command is answered with the stored answer
    // unchanged: its bytes 1, 2, 3, 4, not the request's 9s.
    const auto repeated = node.Seen(ProtocolFrame({0x86, 0x01, 0xF0, 0x02, 9, 9, 9, 9}));
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->data, endEcho.data);
    EXPECT_EQ(repeated->length, 8);
    // No "Clear configuration" answer was seen, none for module 2, none to a DETECT.
    EXPECT_FALSE(node.Seen(ProtocolFrame({0x86, 0x01, 0xF0, 0x01, 9, 9, 9, 9})));
    EXPECT_FALSE(node.Seen(ProtocolFrame({0x86, 0x02, 0xF0, 0x02, 9, 9, 9, 9})));
    // A DETECT request has no stored answer of its kind.
    EXPECT_FALSE(node.Seen(ProtocolFrame({0x80, 0x00, 0x06, 0, 0, 0, 0, 0})));
    // The download-start answer is matched by kind and module only: the request's 0x07 does not
    // matter, and the stored 0x24 comes back.
    const auto start = node.Seen(ProtocolFrame({0x86, 0x01, 0x01, 0x00, 0x07}));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->data[4], 0x24);
}

TEST(ReplayingNode, AnswersStrayErrorsAndBusyInTheModulesName) {
    // With these arguments every stray frame draws a reply, and over 40 draws both ERROR and BUSY
    // must occur.
    sim::ReplayingNode node(3, 0.0, 1.0);
    std::set<uint8_t> services;
    for (int i = 0; i < 40; ++i) {
        // Byte 0 is 0x06, with neither 0x80 nor 0x40 set. The reply is a three-byte frame from
        // 0x601: 0xC6, 0x01, then a service byte.
        const auto stray = node.Seen(ProtocolFrame({0x06, 0x01, 1, 2, 3, 4, 5, 6}));
        ASSERT_TRUE(stray);
        EXPECT_EQ(stray->length, 3);
        EXPECT_EQ(stray->data[0], 0xC6);
        EXPECT_EQ(stray->data[1], 0x01);
        services.insert(stray->data[2]);
    }
    EXPECT_EQ(services, (std::set<uint8_t>{MURIX_SVC_ERROR, MURIX_SVC_BUSY}));
    // With the last two arguments at zero, the same kind of frame draws no reply.
    EXPECT_FALSE(sim::ReplayingNode(3, 0.0, 0.0).Seen(ProtocolFrame({0x06, 0x01, 1, 2, 3, 4})));
}

// A record the module can't take is answered with an error at its end, so
// the writer learns of it; the transfer then commits nothing.
TEST(SimulatedModule, ARecordItCannotTakeIsRefusedAtItsEnd) {
    SimTestBus bus;
    const sim::ModuleIdentity identity = Module(1);
    sim::SimulatedModule& module = bus.AddModule(identity);
    TSymbolsObject symbols(3, 4, 1, 8);
    TSendConfig records = BuildRecords(symbols, identity);
    // Service 3 here holds variable records (service number 2); byte 11 is the length, which is
    // set to 0.
    TSendServiceRecord& variable = *records.Service(3)->Record(0);
    ASSERT_EQ(variable.ServiceNo(), 2);
    variable.RecordData()[11] = 0; // length 0
    // The record, and then the end of the spoilt transfer.
    EXPECT_EQ(Transmit(bus, records, identity.Address()),
              (std::vector<uint8_t>{MURIX_WRITE_REFUSED, MURIX_WRITE_REFUSED}));
    EXPECT_FALSE(module.HasConfiguration());
}

TEST(RecordDecoder, RejectsMalformedRecordsWithoutTouchingTheConfiguration) {
    struct Case {
        std::vector<uint8_t> record;
        bool longForm;
    };
    std::vector<uint8_t> symbolShort(34, 0);
    symbolShort[0] = 1;
    symbolShort[1] = 1;
    std::vector<uint8_t> variableBadBit(54, 0);
    variableBadBit[0] = 2;
    variableBadBit[11] = 16;
    variableBadBit[13] = 9;
    variableBadBit[16] = 1;
    // 16 bits starting at bit 56 end at bit 71, past the 64 bits an eight-byte message has.
    std::vector<uint8_t> variablePastTheData(54, 0); // Intel, bits 56..71
    variablePastTheData[0] = 2;
    variablePastTheData[11] = 16;
    variablePastTheData[12] = 7;
    variablePastTheData[16] = 1;
    // Every case must fail with a message and leave config untouched, so a failing record stores
    // nothing, not even its leading fields.
    const Case cases[] = {
        {variablePastTheData, false}, {{0x7F, 0x01}, false},
        {{0xF0, 0x07}, false},        {{0x05, 1, 2, 3}, false},
        {{0x04, 0x70, 0xE5}, false},  {symbolShort, true},
        {variableBadBit, false},      {std::vector<uint8_t>(35, 7), false},
    };
    for (const Case& c : cases) {
        ModuleConfiguration config;
        const sim::DecodedRecord result =
            sim::DecodeRecord(c.record.data(), c.record.size(), c.longForm, config);
        EXPECT_FALSE(result.ok) << "service " << int(c.record[0]);
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_TRUE(config.symbols.empty() && config.variables.empty() &&
                    config.defaultValues.empty() && config.funcBlocks.empty() &&
                    !config.fHasHeader);
    }
}

TEST(SimulatedModule, FaultsAreReproducibleWithTheSameSeed) {
    // One run with fixed fault rates and the given seed; the returned statuses record every
    // attempt in order.
    auto run = [](uint32_t seed) {
        SimTestBus bus;
        sim::FaultOptions faults;
        faults.seed = seed;
        faults.busyRate = 0.3;
        faults.errorRate = 0.2;
        const sim::ModuleIdentity identity = Module(3);
        sim::SimulatedModule& module = bus.AddModule(identity, faults);
        TSymbolsObject symbols(3, 4, 1, 8);
        const TSendConfig records = BuildRecords(symbols, identity);
        std::vector<uint8_t> statuses;
        // Retry refused records as the program does, a bounded number of times.
        for (int32_t s = 0; s < records.ServiceCount(); ++s)
            for (int32_t r = 0; r < records.Service(s)->RecordCount(); ++r) {
                const TSendServiceRecord& record = *records.Service(s)->Record(r);
                // A refused record is retried up to 50 times; any other status, done or not, moves
                // on to the next record.
                for (int attempt = 0; attempt < 50; ++attempt) {
                    const uint8_t status = bus.Write(identity.Address(), record.RecordData().data(),
                                                     static_cast<uint16_t>(record.RecordSize()));
                    statuses.push_back(status);
                    if (status != MURIX_WRITE_REFUSED)
                        break;
                }
            }
        // Despite the faults, the retries must still get the whole configuration committed.
        EXPECT_TRUE(module.HasConfiguration());
        return statuses;
    };
    const std::vector<uint8_t> a = run(7);
    // The same seed gives the same statuses and another seed gives another sequence. More than
    // three refusals show the faults really fired.
    EXPECT_EQ(a, run(7));
    EXPECT_NE(a, run(8));
    EXPECT_GT(std::count(a.begin(), a.end(), MURIX_WRITE_REFUSED), 3);
}

TEST(SimulatedModule, LatencyDelaysAnswersAndSilenceEndsThem) {
    SimTestBus bus;
    sim::FaultOptions faults;
    faults.latencyMs = 40;
    faults.silentAfter = 3;
    const sim::ModuleIdentity identity = Module(1);
    sim::SimulatedModule& module = bus.AddModule(identity, faults);
    const uint8_t clear[] = {0xF0, 0x01};

    bus.requester.bWriteStatus = 0;
    // This write is issued by hand, without Write's tag or loop, so time can be stepped in exact
    // amounts.
    ASSERT_TRUE(MURIX_Write(&bus.requester, 1, identity.Address(), clear, 2));
    MURIX_Server(&bus.requester);
    bus.Deliver();
    // The module holds its answer for latencyMs: at 39 ms the write is still busy, and at 40 it is
    // done.
    bus.Advance(39);
    EXPECT_EQ(MURIX_WriteStatus(&bus.requester), MURIX_WRITE_BUSY);
    bus.Advance(1);
    EXPECT_EQ(MURIX_WriteStatus(&bus.requester), MURIX_WRITE_DONE);

    EXPECT_EQ(bus.Write(identity.Address(), clear, 2), MURIX_WRITE_DONE);
    EXPECT_EQ(bus.Write(identity.Address(), clear, 2), MURIX_WRITE_DONE);
    // Three answers sent reach silentAfter. The module is silent from then on, and the next write
    // fails, here within a 4000 ms cap.
    EXPECT_EQ(module.FramesSent(), 3);
    EXPECT_TRUE(module.Silent());
    EXPECT_EQ(bus.Write(identity.Address(), clear, 2, 4000), MURIX_WRITE_FAILED);
}

TEST(SimulatedModule, DroppedAnswersMakeTheWriterTimeOut) {
    SimTestBus bus;
    sim::FaultOptions faults;
    faults.dropRate = 1.0;
    const sim::ModuleIdentity identity = Module(1);
    bus.AddModule(identity, faults);
    const uint8_t clear[] = {0xF0, 0x01};
    // Every answer is dropped, so the requester gets none and gives up with FAILED within the 4000
    // ms limit.
    EXPECT_EQ(bus.Write(identity.Address(), clear, 2, 4000), MURIX_WRITE_FAILED);
}

TEST(SimulatedModule, AnswersDetectionAfterItsDelay) {
    SimTestBus bus;
    bus.AddModule(Module(1)); // 0x601: 97 ms
    bus.AddModule(Module(5)); // 0x605: 101 ms
    sim::ModuleIdentity other = Module(0);
    other.code = 0x1234;
    // Under the full mask 0xFFFF only the exact code matches, so module 0 with code 0x1234 stays
    // quiet.
    bus.AddModule(other); // 0x600, other code: no answer under the full mask
    const auto lastSender = [&bus] {
        return (bus.log.back().data[0] & 0x3F) << 8 | bus.log.back().data[1];
    };
    // DETECT for code 0xD9F2, the code the two answering modules carry, under mask 0xFFFF.
    MURIX_InitiateDETECT(&bus.requester, 1, 0xD9F2, 0xFFFF);
    bus.Deliver();
    // At 96 ms nobody has answered, at 97 ms module 1 has, at 100 ms there is still only one
    // answer, and at 101 ms module 5 follows.
    bus.Advance(96);
    EXPECT_EQ(bus.detectAnswers, 0);
    bus.Advance(1);
    EXPECT_EQ(bus.detectAnswers, 1);
    EXPECT_EQ(lastSender(), 0x601);
    EXPECT_EQ(bus.lastAnswer.wCode, 0xD9F2);
    EXPECT_EQ(bus.lastAnswer.bFirmwareVersion, 0x23);
    EXPECT_EQ(bus.lastAnswer.bProtocolVersion, 0x40);
    bus.Advance(3);
    EXPECT_EQ(bus.detectAnswers, 1);
    bus.Advance(1);
    EXPECT_EQ(bus.detectAnswers, 2);
    EXPECT_EQ(lastSender(), 0x605);
    // Two more seconds bring no further answer, so each module answers only once.
    bus.Advance(2000);
    EXPECT_EQ(bus.detectAnswers, 2);
}

TEST(SimulatedModule, SendsItsCyclicMessagesAsConfigured) {
    SimTestBus bus;
    const sim::ModuleIdentity identity = Module(2);
    sim::SimulatedModule& module = bus.AddModule(identity);
    TSymbolsObject symbols(3, 4, 1, 8);
    // Over 2000 ms a 100 ms period gives about 20 frames and a 250 ms period about 8; the
    // assertions allow 2 and 1 either way.
    symbols.Symbol(0).nPeriod = 100;
    symbols.Symbol(1).fExtended = true;
    symbols.Symbol(1).nCanID = 0x18FF0001;
    symbols.Symbol(1).nPeriod = 250;
    // Symbol 2, with all its variables disabled, is never sent, so only two ids appear on the bus.
    for (int j = 0; j < 4; ++j)
        symbols.Variable(2, j).fEnabled = false; // RefTemperature not sent
    symbols.Variable(0, 1).dScale = 0.1;
    symbols.Variable(0, 1).dOffset = -50;
    symbols.Variable(0, 2).nDataFormat = 1;
    symbols.Variable(0, 2).nStart = 32; // Motorola, stored form
    Transmit(bus, BuildRecords(symbols, identity), identity.Address());
    ASSERT_TRUE(module.HasConfiguration());

    // The configuration traffic is dropped from the log so that only frames of the next 2000 ms
    // remain; protocol frames among them are filtered out by id.
    bus.log.clear();
    for (int ms = 0; ms < 2000; ++ms)
        bus.Advance(1);

    std::map<uint32_t, std::vector<sim::CanFrame>> byId;
    for (const sim::CanFrame& frame : bus.log)
        if (frame.id != 0x7E7)
            byId[frame.id].push_back(frame);
    ASSERT_EQ(byId.size(), 2u);
    EXPECT_NEAR(byId[0x100].size(), 20u, 2u);
    EXPECT_NEAR(byId[0x18FF0001].size(), 8u, 1u);
    EXPECT_TRUE(byId[0x18FF0001].front().extended);
    EXPECT_FALSE(byId[0x100].front().extended);

    const ModuleConfiguration& config = module.CommittedConfiguration();
    const sim::CanFrame& last = byId[0x100].back();
    // The first four variables belong to symbol 0, id 0x100, and its last frame should carry each
    // channel's curve value at 2000 ms. The tolerance is two steps of the signal's resolution,
    // never less than 1 per step, so scale 0.1 gives 2.0.
    for (size_t i = 0; i < 4; ++i) {
        const sim::VariableEntry& signal = config.variables[i];
        const double expected = sim::SimulatedTemperature(signal.bIONo, 2000);
        const double resolution = std::max(signal.Scale(), 1.0);
        EXPECT_NEAR(sim::DecodeSignal(last.data, signal), expected, resolution * 2)
            << qPrintable(signal.sName);
    }
}

TEST(SignalCodec, PlacesIntelAndMotorolaBits) {
    sim::VariableEntry intel;
    intel.nLength = 16;
    intel.nDataType = 1;
    // 65536 is a scale of 1.0 in the 16-bit fixed-point form.
    intel.nScaleRaw = 65536;
    intel.bByteIndex = 1;
    intel.bBitIndex = 0;
    sim::MessageData data{};
    sim::EncodeSignal(data, intel, -2);
    // -2 as 16 signed bits is 0xFFFE, stored low byte first from byte 1: 0xFE, 0xFF.
    EXPECT_EQ(data, (sim::MessageData{0, 0xFE, 0xFF, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sim::DecodeSignal(data, intel), -2);

    sim::VariableEntry motorola = intel;
    motorola.nDataFormat = 1;
    motorola.bByteIndex = 0;
    motorola.bBitIndex = 7; // most significant bit at bit 7 of byte 0
    data = {};
    sim::EncodeSignal(data, motorola, 0x1234);
    // Motorola order puts the high byte first: 0x12 in byte 0, 0x34 in byte 1.
    EXPECT_EQ(data, (sim::MessageData{0x12, 0x34, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sim::DecodeSignal(data, motorola), 0x1234);

    sim::VariableEntry unsignedByte = intel;
    unsignedByte.nDataType = 0;
    unsignedByte.nLength = 8;
    unsignedByte.bByteIndex = 7;
    data = {};
    sim::EncodeSignal(data, unsignedByte, 300); // clamped to the signal's range
    // 300 exceeds 8 unsigned bits and gives 255; -5 gives 0.
    EXPECT_EQ(data[7], 0xFF);
    sim::EncodeSignal(data, unsignedByte, -5);
    EXPECT_EQ(data[7], 0x00);
}

// Curves are part of what a seed promises: scripts and tests compare against
// them, so they must not drift when the way they are computed changes.
TEST(SimulatedTemperature, ASeedGivesTheSameCurveAsEver) {
    struct Point {
        uint8_t ioNo;
        int64_t ms;
        uint32_t seed;
        double celsius;
    };
    const Point points[] = {
        {0, 0, 1, 169.53239671401272},        {5, 2000, 1, 149.03752236180523},
        {15, 123456, 42, 155.75466793609138}, {16, 0, 7, 20.397884230514769},
        {17, 98765, 7, 19.789980110453278},
    };
    // Each expected value is fixed to within 1e-9. The second round asks for the same points
    // again, so a value that changed between calls would also fail.
    for (int round = 0; round < 2; ++round) // drawn the first time, kept after
        for (const Point& p : points)
            EXPECT_NEAR(sim::SimulatedTemperature(p.ioNo, p.ms, p.seed), p.celsius, 1e-9)
                << "channel " << int(p.ioNo) << " at " << p.ms << " ms, seed " << p.seed;
}

} // namespace
