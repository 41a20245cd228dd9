/*
 * Tests the MURIX I/O object against simulated modules on an in-process fake bus, with time moved
 * by hand: each tick advances the modules by the object's timer period and then runs its timer
 * procedure, and transmissions are pumped with SyncPump between ticks. The fixture catches every
 * callback (output lines split by style, detection ends, detected indexes, send results,
 * progress), so tests judge by the log text and outcomes. Detection fills the node list first; the
 * symbols object then builds a configuration and hands it to SendConfig through the hook set in
 * the constructor. Fault options, lost answers or requests, restarts and another node on the bus
 * model the hard cases, and each test checks what the transmission reports the module holds.
 */
#include "FakeCanBus.h"

#include "config/SymbolsObject.h"
#include "moduleio/MURIXIO.h"
#include "records/TransmitRecords.h"
#include "sim/ReplayingNode.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <ostream>

// Readable failure output for the log lines.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Defaults are protocol 0x40 and node type 24, which detection lists; the detection test shows
// protocol 0x20 is listed too (as MURIX 1.0) while node type 25 is not.
sim::ModuleIdentity Module(uint8_t number, uint8_t protocol = 0x40, uint8_t nodeType = 24) {
    sim::ModuleIdentity identity;
    identity.moduleNo = number;
    identity.protocolVersion = protocol;
    identity.nodeType = nodeType;
    return identity;
}

// The I/O object on a fake bus, driven tick by tick by the test.
class IoTest : public ::testing::Test {
  protected:
    // The I/O object takes the fixture's symbols hardware and bus by construction, so those
    // members must stay declared before io: members are built in declaration order, not in
    // initializer order.
    IoTest() : io(symbols.Hardware(), bus, false) {
        io.SetOnProgressingOutput([this](QObject*, const QString& text, TOutputStyle style) {
            // Transmit-style lines and all other lines are kept apart, so transmission tests can
            // compare exact sequences without detection chatter in between.
            if (style == opsTransmit)
                transmitLines << text;
            else
                debugLines << text;
        });
        // Counts detection ends, so tests can check that a detection finishes exactly once and no
        // later tick reports it again.
        io.SetOnDetectFinished([this](QObject*, TMURIXStyle) { ++detectFinished; });
        io.SetOnNodeDetected([this](int32_t index) { detectedIndexes.push_back(index); });
        io.SetOnSendFinished([this](QObject*, bool ok) { sendResults.push_back(ok); });
        // Every call is kept with its visible flag; tests read the first entry, the last entry,
        // and the visible ones in order.
        io.SetProgressHandler([this](int32_t pos, bool visible) {
            progress.push_back({pos, visible});
        });
        // symbols.SendConfig fills sendConfig and calls this lambda, which starts the real
        // transmission; SetFinishedConfig names the same object, which the success test then
        // expects emptied.
        symbols.SetTransmission(&sendConfig, [this](TSendConfig& config, int32_t count) {
            return io.SendConfig(&config, count);
        });
        io.SetFinishedConfig(&sendConfig);
    }

    // Modules step first so their answers are queued in the bus before the timer procedure reads;
    // with the 20 ms period one tick is 20 ms of both clocks.
    void Tick(int count = 1) {
        for (int i = 0; i < count; ++i) {
            bus.Tick(static_cast<int>(io.Intervall()));
            io.IOTimerProc();
        }
    }

    void Detect() {
        io.Initialize(mxstOnlyDetect);
        // At 20 ms a tick, 100 ticks bring the time to 2000 and the 101st ends the detection, as
        // the first test pins down.
        Tick(101); // 2000 ms and the tick that ends it
    }

    // Runs a transmission to its end, as the I/O thread would: pump steps
    // back to back between timer ticks. Bounded by ticks.
    void RunTransmission(int maxTicks = 2000) {
        // Each round pumps up to five steps and ticks only if still sending; maxTicks bounds the
        // rounds, so a transmission that never ends fails the test instead of hanging it.
        for (int i = 0; i < maxTicks && io.Sending(); ++i) {
            for (int j = 0; j < 5 && io.Sending(); ++j)
                io.SyncPump();
            if (io.Sending())
                Tick();
        }
    }

    // Linear search by module number over the listed nodes; nullptr when no node has it.
    TDetectNode* NodeFor(int moduleNo) {
        for (int i = 0; i < io.NodeCount(); ++i)
            if (io.GetNode(i)->ModulNOInt() == moduleNo)
                return io.GetNode(i);
        return nullptr;
    }

    TSymbolsObject symbols{3, 4, 1, 8};
    FakeCanBus bus;
    TSendConfig sendConfig;
    TMURIXIO io;
    QStringList transmitLines;
    QStringList debugLines;
    int detectFinished = 0;
    std::vector<int32_t> detectedIndexes;
    std::vector<bool> sendResults;
    std::vector<std::pair<int32_t, bool>> progress;
};

// Three modules answer, but only modules 1 and 2 are listed: module 5's node type 25 does not
// match.
TEST_F(IoTest, DetectionListsMatchingModulesAndEndsAfter2000ms) {
    bus.AddModule(Module(1));
    bus.AddModule(Module(2, 0x20));
    bus.AddModule(Module(5, 0x40, 25)); // other node type
    io.Initialize(mxstOnlyDetect);
    // Initialize starts detection at once: the DETECT frame is already written before any tick.
    EXPECT_EQ(io.Status(), mxcsDetect);
    ASSERT_FALSE(bus.written.empty());
    EXPECT_EQ(bus.written[0].bDLC, 8);
    EXPECT_EQ(bus.written[0].Data.Data8[2], 6); // DETECT

    Tick(100); // current time reaches 2000 at the end of the 100th tick
    EXPECT_EQ(detectFinished, 0);
    // The 101st tick is the one that ends detection and returns the status to idle.
    Tick(1);
    EXPECT_EQ(detectFinished, 1);
    EXPECT_EQ(io.Status(), mxcsIdle);
    // Fifty more ticks must not raise the finish callback a second time.
    Tick(50);
    EXPECT_EQ(detectFinished, 1);

    // Indexes follow detection order, 0 then 1, and each index is announced through the
    // node-detected callback.
    ASSERT_EQ(io.NodeCount(), 2);
    EXPECT_EQ(detectedIndexes, (std::vector<int32_t>{0, 1}));
    const TDetectNode* one = NodeFor(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->ModulType(), "RAVIK-Riridurozovu1 CAN");
    EXPECT_EQ(one->NodeTyp(), "$18");
    EXPECT_EQ(one->NodeTypAsInt(), 24);
    // The target ID is 0x600 plus the module number: module 1 gives 0x601, module 2 gives 0x602 as
    // in the transmit header further down.
    EXPECT_EQ(one->TargetIDInt(), 0x601);
    EXPECT_EQ(one->TargetID(), "0x0601");
    EXPECT_EQ(one->Version(), "1.3");
    EXPECT_EQ(one->Date(), " ");
    EXPECT_EQ(one->MURIXVersion(), "2.0");
    EXPECT_EQ(one->Index(), 0);
    // Protocol byte 0x20 shows as MURIX version 1.0, 0x40 as 2.0.
    EXPECT_EQ(NodeFor(2)->MURIXVersion(), "1.0");
    EXPECT_EQ(NodeFor(2)->Index(), 1);

    // These debug lines are matched character for character, so any change to the log wording
    // breaks this test.
    EXPECT_TRUE(debugLines.contains("[TMURIXIO.MURIXIO_Server] *** Modul answered: 0645h"));
    EXPECT_TRUE(debugLines.contains("[TMURIXIO.MURIXIO_Server] *** Modul checking: 25 (NodeType)"));
    EXPECT_TRUE(debugLines.contains(
        "[TMURIXIO.MURIXIO_Server] *** Modul checking: \"RAVIK-Riridurozovu1 CAN,$18,1,0x0601,1.3, "
        ",2.0\" (DETECTAnswer Data)"));
    EXPECT_TRUE(debugLines.contains(
        "[TMURIXIO.MURIXIO_Server] *** Modul checking: D9F2h = D9F2h (Application = Modul)"));
    // Detection writes nothing in transmit style.
    EXPECT_TRUE(transmitLines.isEmpty());
}

// The latest answer delay depends on the node type: 0 and 1 give 15, 24 and 25 give 111, 255 gives
// 1023, and values outside 0..255 give 0.
TEST(DetectTime, LatestAnswerDelayOfANodeType) {
    const std::pair<int32_t, uint32_t> cases[] = {{0, 15},     {1, 15}, {24, 111}, {25, 111},
                                                  {255, 1023}, {-1, 0}, {256, 0}};
    for (const auto& [nodeType, latest] : cases)
        EXPECT_EQ(TMURIXIO::LatestAnswerDelay(nodeType), latest) << "node type " << nodeType;
}

// All 64 module numbers answer at once; the detection window is set to SufficientDetectTimeout,
// which must exceed the latest delay for type 24.
TEST_F(IoTest, AllSixtyFourModulesAnswerWithinTheSufficientDetectTime) {
    for (uint8_t number = 0; number < 64; ++number)
        bus.AddModule(Module(number));
    const uint32_t window = io.SufficientDetectTimeout();
    EXPECT_GT(window, TMURIXIO::LatestAnswerDelay(24));
    io.SetDetectTimeout(window);
    io.Initialize(mxstOnlyDetect);
    int ticks = 0;
    // Bounded at 200 ticks, so a detection that never ends fails the checks below rather than
    // looping forever.
    while (detectFinished == 0 && ticks < 200) {
        Tick();
        ++ticks;
    }
    EXPECT_EQ(detectFinished, 1);
    EXPECT_EQ(io.NodeCount(), 64);
    // Detection must end within the window plus two timer periods, not at the default 2000 ms.
    EXPECT_LE(static_cast<uint32_t>(ticks) * io.Intervall(), window + 2 * io.Intervall());
}

TEST_F(IoTest, ModuleCodeIsCheckedFromProtocol2On) {
    // Send-only mode, yet answers to DETECT still add nodes, as the checks below show.
    io.Initialize(mxstOnlySend);
    // Answers fed by hand: a 2.0 module with a foreign code, a 1.0 module
    // with a foreign code (not checked), and that one again.
    auto answer = [this](uint16_t address, uint16_t code, uint8_t protocol) {
        // A DETECT answer by hand: byte 0 is 0xC0 ORed with the address's high bits, byte 1 its
        // low byte, byte 2 the DETECT service 6, bytes 3 and 4 the module code, byte 7 the
        // protocol.
        TCANMsg msg;
        msg.dwID = 0x7E7;
        msg.bDLC = 8;
        const uint8_t bytes[8] = {static_cast<uint8_t>(0xC0 | (address >> 8)),
                                  static_cast<uint8_t>(address),
                                  6,
                                  static_cast<uint8_t>(code >> 8),
                                  static_cast<uint8_t>(code),
                                  0,
                                  0x23,
                                  protocol};
        std::copy(bytes, bytes + 8, msg.Data.Data8);
        bus.rx.push_back(msg);
    };
    // A 2.0 module whose code D9F3 differs from the application's D9F2 is rejected.
    answer(0x601, 0xD9F3, 0x40);
    // A 1.0 module is listed without the code check, and its repeated answer is not listed a
    // second time.
    answer(0x602, 0x0001, 0x20);
    answer(0x602, 0x0001, 0x20);
    io.SyncPump();
    ASSERT_EQ(io.NodeCount(), 1);
    EXPECT_EQ(io.GetNode(0)->TargetIDInt(), 0x602);
    EXPECT_EQ(detectedIndexes, (std::vector<int32_t>{0}));
    // The failed code check is logged as "False " with the trailing space.
    EXPECT_TRUE(debugLines.contains("[TMURIXIO.MURIXIO_Server] *** Modul checking: False "));
}

// A configuration of one record for module 1, with that node listed as target.
TSendConfig SingleRecordConfig(TMURIXIO& io, std::vector<uint8_t> bytes, const char* info) {
    // Adds module 1's node only when the list is empty, so a test may also detect it first; bytes
    // must hold at least the service byte, since bytes[0] becomes the record's service number.
    if (io.NodeCount() == 0)
        io.AddNode("RAVIK-Riridurozovu1 CAN,$18,1,0x0601,1.3, ,2.0");
    io.GetNode(0)->SetTarget(true);
    // One configuration for one module, matching the count of 1 the tests pass to SendConfig.
    io.GetNode(0)->SetCountOfConfig(1);
    TSendConfig config;
    config.SetTargetID(0x601);
    config.SetModulNO(1);
    TSendServiceRecord* record = config.AddSendService(24)->AddRecord(bytes[0]);
    std::copy(bytes.begin(), bytes.end(), record->RecordData().begin());
    record->SetRecordSize(static_cast<int32_t>(bytes.size()));
    record->SetInfo(info);
    return config;
}

// AddNode returns the new index, or -1 for empty text and for a module number and target ID
// already listed, even with another version.
TEST_F(IoTest, AddNodeParsesAnswerTexts) {
    EXPECT_EQ(io.AddNode(""), -1);
    // "<None>" fields parse as 0 for both module number and target ID.
    EXPECT_EQ(io.AddNode("Type,$00,<None>,<None>,1.0, ,1.0"), 0);
    EXPECT_EQ(io.GetNode(0)->ModulNOInt(), 0);
    EXPECT_EQ(io.GetNode(0)->TargetIDInt(), 0);
    // A field after the seventh is accepted and ignored.
    EXPECT_EQ(io.AddNode("Type,$18,3,0x0603,1.3, ,2.0,extra"), 1);
    EXPECT_EQ(io.AddNode("Type,$18,3,0x0603,9.9, ,2.0"), -1);
    EXPECT_EQ(io.NodeCount(), 2);
    // A module number of -1 is never in the list.
    EXPECT_FALSE(io.IsNodeInList(-1, 0x603));
    EXPECT_TRUE(io.IsNodeInList(3, 0x603));
    TDetectNode loose;
    // A node outside any list reports index 0.
    EXPECT_EQ(loose.Index(), 0);
}

TEST_F(IoTest, TransmitsTheConfigurationAndReportsSuccess) {
    // Only module 2 is targeted while module 1 also sits on the bus and must not take the
    // configuration.
    sim::SimulatedModule& target = bus.AddModule(Module(2));
    bus.AddModule(Module(1));
    Detect();
    TDetectNode* node = NodeFor(2);
    ASSERT_NE(node, nullptr);
    // A scale of 0.25 on variable 0 must arrive as raw 0x4000 in the committed configuration.
    symbols.Variable(0, 0).dScale = 0.25;
    symbols.SetMustSendAsExtended(true);
    symbols.SendConfig(node);
    ASSERT_TRUE(io.Sending());
    EXPECT_EQ(io.Status(), mxcsTransmit);
    RunTransmission();

    EXPECT_EQ(sendResults, std::vector<bool>{true});
    EXPECT_EQ(io.LastTransferEnd(), TTransferEnd::Finished);
    EXPECT_EQ(io.LastModuleHolds(), TModuleHolds::New);
    ASSERT_TRUE(target.HasConfiguration());
    EXPECT_EQ(target.CommittedConfiguration().variables[0].nScaleRaw, 0x4000);
    // After success the status returns to none, the timer stops, the shared config is emptied and
    // the node loses its target flag.
    EXPECT_EQ(io.Status(), mxcsNone);
    EXPECT_FALSE(io.TimerRunning());
    EXPECT_EQ(sendConfig.ServiceCount(), 0); // emptied once finished
    EXPECT_FALSE(node->Target());

    // The header line, then one "- Sending" line per record, 27 in all, starting with Clear
    // configuration (service 0xF0) and the configuration info record (0x7F).
    ASSERT_GE(transmitLines.size(), 31);
    EXPECT_EQ(transmitLines.first(),
              "Target module type \"RAVIK-Riridurozovu1 CAN\" - Module No. \"2 (0x0602)\" ...");
    EXPECT_EQ(transmitLines[1],
              "- Sending configuration no. 2, service no. 0xF0, Clear configuration ...");
    EXPECT_EQ(transmitLines[2],
              "- Sending configuration no. 2, service no. 0x7F, Configuration info ...");
    EXPECT_EQ(transmitLines.filter("- Sending").size(), 27);
    EXPECT_EQ(transmitLines.mid(transmitLines.size() - 3),
              (QStringList{"Transmission finished.", " ", "All transmissions are finished."}));
    EXPECT_EQ(progress.back(), std::make_pair(100, false));
    // Progress advances by integer division per record: 100 / 27 gives 3 as the first visible
    // step.
    EXPECT_EQ(progress.front(), std::make_pair(3, true)); // 100 div 27 per record
}

TEST_F(IoTest, ProgressMovesAsRecordsStartAndSkipsEmptyServices) {
    bus.AddModule(Module(1));
    Detect();
    TSendConfig config;
    config.SetTargetID(0x601);
    config.SetModulNO(1);
    const uint8_t clear[] = {0xF0, 0x01};
    const uint8_t end[] = {0xF0, 0x02};
    auto add = [&config](const uint8_t* data, int size, const char* info) {
        TSendServiceRecord* r = config.AddSendService(24)->AddRecord(data[0]);
        std::copy(data, data + size, r->RecordData().begin());
        r->SetRecordSize(size);
        r->SetInfo(info);
    };
    // Three records over four services; the empty third service adds no record.
    add(clear, 2, "Clear configuration");
    std::vector<uint8_t> info(142, 0);
    info[0] = 127;
    add(info.data(), 142, "Configuration info");
    config.AddSendService(24);
    add(end, 2, "End configuration");
    NodeFor(1)->SetTarget(true);
    NodeFor(1)->SetCountOfConfig(1);
    // True means started; the result arrives later through the send-finished callback.
    EXPECT_TRUE(io.SendConfig(&config, 1)); // started: the finish event follows
    RunTransmission();

    std::vector<int32_t> visible;
    for (const auto& [pos, shown] : progress)
        if (shown)
            visible.push_back(pos);
    // 100 / 3 = 33 per record gives 33, 66 and 99, then 100 at the end; the empty service adds no
    // step.
    EXPECT_EQ(visible, (std::vector<int32_t>{33, 66, 99, 100}));
    EXPECT_EQ(progress.back(), std::make_pair(100, false));
    EXPECT_EQ(transmitLines.filter("- Sending").size(), 3);
    EXPECT_EQ(sendResults, std::vector<bool>{true});
}

TEST_F(IoTest, RefusedRecordsAreWrittenAgain) {
    sim::FaultOptions faults;
    // A fixed seed makes the busy (30%) and error (20%) answers repeat the same way on every run.
    faults.seed = 3;
    faults.busyRate = 0.3;
    faults.errorRate = 0.2;
    sim::SimulatedModule& target = bus.AddModule(Module(1), faults);
    QStringList moduleLog;
    target.SetLog([&moduleLog](const QString& line) { moduleLog << line; });
    Detect();
    symbols.SetMustSendAsExtended(true); // as for any module of protocol 2.0
    symbols.SendConfig(NodeFor(1));
    RunTransmission();

    EXPECT_EQ(sendResults, std::vector<bool>{true});
    EXPECT_TRUE(target.HasConfiguration()) << qPrintable(moduleLog.join('\n')) << "\n"
                                           << qPrintable(transmitLines.join('\n'));
    const int retries = transmitLines.filter("- Retrying ...").size();
    EXPECT_GT(retries, 0);
    // Each retry writes its sending line again, so the count is 27 plus one per retry.
    EXPECT_EQ(transmitLines.filter("- Sending").size(), 27 + retries);
    const int retry = transmitLines.indexOf("- Retrying ...");
    ASSERT_GT(retry, 0);
    // A retry line sits between two identical sending lines: the same record goes again.
    EXPECT_EQ(transmitLines[retry - 1], transmitLines[retry + 1]);
}

TEST_F(IoTest, SilentModuleEndsTheTransmissionWithAnError) {
    sim::FaultOptions faults;
    faults.silentAfter = 12; // the DETECT answer and part of the records
    sim::SimulatedModule& target = bus.AddModule(Module(1), faults);
    Detect();
    symbols.SetMustSendAsExtended(true); // as for any module of protocol 2.0
    symbols.SendConfig(NodeFor(1));
    RunTransmission();

    // The module falls silent during the records, so the transmission fails and nothing is
    // committed.
    EXPECT_EQ(sendResults, std::vector<bool>{false});
    EXPECT_FALSE(target.HasConfiguration());
    EXPECT_EQ(transmitLines.filter("- ERROR: sending \"").size(), 1);
    // The lost answer may have been the one to a record's end: the whole
    // configuration goes again from its first record, twice at most.
    EXPECT_EQ(transmitLines.filter("Starting again with \"Clear configuration\"").size(), 2);
    EXPECT_EQ(transmitLines.mid(transmitLines.size() - 5),
              (QStringList{"ERROR: No further sending to module 0x0601", "Transmission abort.", " ",
                           "All transmissions are finished.",
                           "The module keeps its previous configuration."}));
    // The end is reported as no answer, and the module keeps its previous configuration.
    EXPECT_EQ(io.LastTransferEnd(), TTransferEnd::NoAnswer);
    EXPECT_EQ(io.LastModuleHolds(), TModuleHolds::Previous);
    EXPECT_EQ(io.Status(), mxcsNone);
}

TEST_F(IoTest, AnUnconfirmedEndRecordIsNotASuccess) {
    sim::FaultOptions deaf;
    // silentAfter 0: the module never answers, not even to DETECT, so the node comes from
    // SingleRecordConfig.
    deaf.silentAfter = 0;
    bus.AddModule(Module(1), deaf);
    // Only the end record is sent; without its answer no one knows whether the module committed.
    TSendConfig config = SingleRecordConfig(io, {0xF0, 0x02}, "End configuration");
    io.SendConfig(&config, 1);
    RunTransmission(1000);
    EXPECT_EQ(sendResults, std::vector<bool>{false});
    EXPECT_TRUE(transmitLines.contains("- ERROR: sending \"End configuration\" failed."));
    // Nobody knows whether the module took it.
    EXPECT_TRUE(transmitLines.contains("The module may have taken this configuration or kept its "
                                       "previous one: transmit it again."));
}

TEST_F(IoTest, ABusyLibraryEndsInATimeout) {
    bus.AddModule(Module(1));
    TSendConfig config = SingleRecordConfig(io, {0x01, 0x01, 0x00}, "Record 1");
    io.Initialize(mxstOnlySend);
    // The library holds a received record, so it takes no write.
    const_cast<MURIX_CONTROL&>(io.ControlVar()).bState = MURIX_STATE_HOLDING;
    io.SendConfig(&config, 1);
    RunTransmission(100);
    EXPECT_EQ(sendResults, std::vector<bool>{false});
    EXPECT_EQ(transmitLines.mid(transmitLines.size() - 5),
              (QStringList{"Transmission timeout.", "Transmission abort.", " ",
                           "All transmissions are finished.",
                           "The module keeps its previous configuration."}));
    EXPECT_EQ(transmitLines.filter("- Sending").size(), 0);
}

// An answer has both top bits of byte 0 set; this one is 3 bytes long and names the download-end
// service in byte 2.
bool IsDownloadEndAnswer(const sim::CanFrame& frame) {
    return frame.length == 3 && (frame.data[0] & 0xC0) == 0xC0 &&
           frame.data[2] == MURIX_SVC_DOWNLOAD_END;
}

// The module's answer repeating the End configuration record, F0 02.
bool IsEndConfigurationEcho(const sim::CanFrame& frame) {
    return (frame.data[0] & 0xC0) == 0xC0 && frame.data[2] == 0xF0 && frame.data[3] == 0x02;
}

// An answer lost after the module took a record must never make the writer
// store that record a second time: the transfer starts again from "Clear
// configuration" and the module commits exactly the configuration.
TEST_F(IoTest, ALostAnswerRestartsTheTransferAndNothingIsStoredTwice) {
    struct Case {
        const char* name;
        // Each lost predicate drops only the match chosen in the loseAnswer lambda below.
        std::function<bool(const sim::CanFrame&)> lost; // first match only
        const char* unconfirmed;
        int commits;
    };
    const Case cases[] = {
        {"end of the 10th download (6th variable)", IsDownloadEndAnswer, "Record 6", 1},
        {"echo of the end record", IsEndConfigurationEcho, "End configuration", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bus and writer per case keep loss hooks and module state from leaking between
        // cases; symbols is shared.
        FakeCanBus lossy;
        sim::SimulatedModule& target = lossy.AddModule(Module(1));
        int commits = 0;
        // Counts commits, so a configuration committed twice is told apart from one committed
        // once.
        target.SetOnCommitted([&commits](const sim::SimulatedModule&) { ++commits; });
        TMURIXIO writer(symbols.Hardware(), lossy, false);
        QStringList lines;
        std::vector<bool> results;
        writer.SetOnProgressingOutput(
            [&lines](QObject*, const QString& text, TOutputStyle) { lines << text; });
        writer.SetOnSendFinished([&results](QObject*, bool ok) { results.push_back(ok); });
        writer.Initialize(mxstOnlyDetect);
        // Detection by hand: 101 ticks of 20 ms, as the fixture's Detect does.
        for (int i = 0; i < 101; ++i) {
            lossy.Tick(20);
            writer.IOTimerProc();
        }
        ASSERT_EQ(writer.NodeCount(), 1);
        int seen = 0;
        int ends = 0;
        const bool endOfTenth = c.unconfirmed == std::string("Record 6");
        // Drops only the matching answer numbered 10 in the first case and 1 in the second; all
        // others pass.
        lossy.loseAnswer = [&](const sim::CanFrame& frame) {
            if (!c.lost(frame))
                return false;
            ++ends;
            return ++seen == (endOfTenth ? 10 : 1);
        };
        TSendConfig config;
        // The hook is rebound to this writer and this case's config, replacing the fixture's.
        symbols.SetTransmission(&config, [&writer](TSendConfig& built, int32_t count) {
            return writer.SendConfig(&built, count);
        });
        symbols.SetMustSendAsExtended(true);
        symbols.SendConfig(writer.GetNode(0));
        for (int i = 0; i < 2000 && writer.Sending(); ++i) {
            for (int j = 0; j < 5 && writer.Sending(); ++j)
                writer.SyncPump();
            lossy.Tick(20);
            writer.IOTimerProc();
        }

        EXPECT_EQ(results, std::vector<bool>{true});
        ASSERT_TRUE(target.HasConfiguration());
        const sim::ModuleConfiguration& held = target.CommittedConfiguration();
        // The committed configuration must hold exactly the built contents, with no record
        // duplicated.
        EXPECT_EQ(held.symbols.size(), 3u);
        EXPECT_EQ(held.variables.size(), 12u);
        EXPECT_EQ(held.defaultValues.size(), 1u);
        EXPECT_EQ(held.funcBlocks.size(), 8u);
        // When the end echo is lost the module has already committed once, and the restart from
        // Clear commits again: 2. Losing the tenth download end gives 1.
        EXPECT_EQ(commits, c.commits);
        // Exactly one "No answer to" line names the record whose answer was lost.
        EXPECT_EQ(lines.filter(QString("- No answer to \"%1\"").arg(c.unconfirmed)).size(), 1)
            << qPrintable(lines.join('\n'));
    }
}

constexpr const char* kKeeps = "The module keeps its previous configuration.";
constexpr const char* kMayHaveTaken =
    "The module may have taken this configuration or kept its previous one: transmit it again.";

// A request has the top bits of byte 0 at 10 (0x80), an answer at 11 (0xC0).
bool IsEndConfigurationRequest(const sim::CanFrame& frame) {
    return (frame.data[0] & 0xC0) == 0x80 && frame.data[2] == 0xF0 && frame.data[3] == 0x02;
}

// Pieces are the 8-byte requests with both top bits clear.
bool IsPieceRequest(const sim::CanFrame& frame) {
    return (frame.data[0] & 0xC0) == 0 && frame.length == 8;
}

// An answer from another transfer never confirms this one: a node repeats
// the module's answer to the end of the previous transmission while the
// module itself went silent before this one's end.
TEST_F(IoTest, AStaleAnswerToAnEarlierEndConfirmsNothing) {
    sim::SimulatedModule& target = bus.AddModule(Module(1));
    Detect();
    sim::ReplayingNode replayer(1, 1.0, 0.0);
    bool replaying = false;
    // Once it has seen an answer the other node repeats it, and in the second run it also repeats
    // one to the End configuration request.
    bus.otherNode = [&](const sim::CanFrame& frame) -> std::vector<sim::CanFrame> {
        // Bit 0x40 of byte 0 marks answers; requests carry 0x80.
        const bool answer = (frame.data[0] & 0x40) != 0;
        if (answer || (replaying && IsEndConfigurationRequest(frame)))
            if (const auto repeated = replayer.Seen(frame))
                return {*repeated};
        return {};
    };
    symbols.SetMustSendAsExtended(true);
    symbols.SendConfig(NodeFor(1));
    RunTransmission();
    ASSERT_EQ(sendResults, std::vector<bool>{true});
    const QJsonObject previous = target.CommittedConfiguration().ToJson();

    // A changed CAN ID makes the second configuration differ from the committed one, so any commit
    // would show in the JSON.
    symbols.Symbol(0).nCanID = 0x300;
    replaying = true;
    // The module never sees the second End request, so only the replayed answer from the first run
    // can reach the writer.
    bus.loseRequest = IsEndConfigurationRequest;
    transmitLines.clear();
    symbols.SendConfig(NodeFor(1));
    RunTransmission();
    EXPECT_EQ(sendResults, (std::vector<bool>{true, false}))
        << qPrintable(transmitLines.join('\n'));
    // The module still holds the first configuration, and the writer must not claim success.
    EXPECT_EQ(target.CommittedConfiguration().ToJson(), previous);
    EXPECT_FALSE(transmitLines.contains("Transmission finished."));
    EXPECT_TRUE(transmitLines.contains(kMayHaveTaken));
}

// The module restarts while a piece is outstanding and another node answers
// it with an error in the module's name: the restarted module has no
// transfer open, so the writer starts again from "Clear configuration"
// rather than writing the record again into nothing.
TEST_F(IoTest, AnErrorInTheMiddleOfARecordRestartsFromClear) {
    bus.AddModule(Module(1));
    Detect();
    int pieces = 0;
    // Losing the 20th piece restarts the module, which keeps its committed configuration but has
    // no transfer open.
    bus.loseRequest = [&](const sim::CanFrame& frame) {
        if (!IsPieceRequest(frame) || ++pieces != 20)
            return false;
        bus.RestartModule(0); // the piece is lost in the power cycle
        sim::CanFrame stray;
        stray.id = 0x7E7;
        stray.length = 3;
        stray.data = {0xC6, 0x01, MURIX_SVC_ERROR};
        bus.Inject(stray);
        return true;
    };
    symbols.SetMustSendAsExtended(true);
    symbols.SendConfig(NodeFor(1));
    RunTransmission();
    // After a single restart from Clear the transmission succeeds and the module holds a
    // configuration.
    EXPECT_EQ(sendResults, std::vector<bool>{true}) << qPrintable(transmitLines.join('\n'));
    EXPECT_TRUE(bus.modules[0]->HasConfiguration());
    EXPECT_EQ(
        transmitLines.filter("was broken off. Starting again with \"Clear configuration\"").size(),
        1);
}

// Another node's error to a record's end comes just before the module's own
// answer, both read in one pump step: the writer judges by the error (the
// module refused the record), never by the answer read after it, and never
// writes the record a second time into the same transfer.
TEST_F(IoTest, TheAnswerThatEndedAWriteDecidesNotTheOneReadAfterIt) {
    sim::SimulatedModule& target = bus.AddModule(Module(1));
    Detect();
    int ends = 0;
    // Write calls the other node before the modules, so its error is queued ahead of the module's
    // own answer to the fourth download end.
    bus.otherNode = [&](const sim::CanFrame& frame) -> std::vector<sim::CanFrame> {
        const bool downloadEnd = (frame.data[0] & 0xC0) == 0x80 && frame.length == 3 &&
                                 frame.data[2] == MURIX_SVC_DOWNLOAD_END;
        if (!downloadEnd || ++ends != 4)
            return {};
        sim::CanFrame stray;
        stray.id = 0x7E7;
        stray.length = 3;
        stray.data = {0xC6, 0x01, MURIX_SVC_ERROR};
        return {stray};
    };
    symbols.SetMustSendAsExtended(true);
    symbols.SendConfig(NodeFor(1));
    RunTransmission();
    EXPECT_EQ(sendResults, std::vector<bool>{false});
    // The error decides: no retry, the record is refused, and nothing is committed.
    EXPECT_FALSE(transmitLines.contains("- Retrying ...")) << qPrintable(transmitLines.join('\n'));
    EXPECT_TRUE(transmitLines.contains("- ERROR: the module refused \"Record 3\"."));
    EXPECT_FALSE(target.HasConfiguration());
}

// Once "End configuration" went out the module may have committed, however
// the transmission ends: by the limit while its answer is awaited, or by
// the user.
TEST_F(IoTest, AfterTheEndWentOutEveryGiveUpSaysTheModuleMayHaveTakenIt) {
    sim::SimulatedModule& target = bus.AddModule(Module(1));
    Detect();
    // A short transmission limit ends the wait for the lost end echo, even though the module
    // committed.
    io.SetTransmissionLimit(2000);
    bus.loseAnswer = IsEndConfigurationEcho;
    symbols.SetMustSendAsExtended(true);
    symbols.SendConfig(NodeFor(1));
    RunTransmission();
    EXPECT_EQ(sendResults, std::vector<bool>{false});
    EXPECT_TRUE(target.HasConfiguration());
    EXPECT_EQ(transmitLines.mid(transmitLines.size() - 5),
              (QStringList{"Transmission timeout.", "Transmission abort.", " ",
                           "All transmissions are finished.", kMayHaveTaken}))
        << qPrintable(transmitLines.join('\n'));
}

TEST_F(IoTest, AStoppedTransmissionSaysWhatTheModuleHolds) {
    struct Case {
        const char* name;
        // Stops at the first output line ending with this text.
        const char* stopAfter; // the last sending line before the stop
        const char* holds;
    };
    const Case cases[] = {
        {"in the middle", "Record 3 ...", kKeeps},
        {"end sent, not answered", "End configuration ...", kMayHaveTaken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCanBus quiet;
        quiet.AddModule(Module(1));
        // The end echo is lost in both cases, so the second case can stop while its answer is
        // still awaited.
        quiet.loseAnswer = IsEndConfigurationEcho;
        TMURIXIO writer(symbols.Hardware(), quiet, false);
        QStringList lines;
        std::vector<bool> results;
        writer.SetOnProgressingOutput(
            [&lines](QObject*, const QString& text, TOutputStyle) { lines << text; });
        writer.SetOnSendFinished([&results](QObject*, bool ok) { results.push_back(ok); });
        writer.Initialize(mxstOnlyDetect);
        for (int i = 0; i < 101; ++i) {
            quiet.Tick(20);
            writer.IOTimerProc();
        }
        ASSERT_EQ(writer.NodeCount(), 1);
        TSendConfig config;
        symbols.SetTransmission(&config, [&writer](TSendConfig& built, int32_t count) {
            return writer.SendConfig(&built, count);
        });
        symbols.SetMustSendAsExtended(true);
        symbols.SendConfig(writer.GetNode(0));
        // Pumps only, with no ticks, so the stop comes on a known line and not through a timeout.
        for (int i = 0; i < 2000 && writer.Sending(); ++i) {
            if (!lines.isEmpty() && lines.last().endsWith(c.stopAfter)) {
                // The stop text becomes the first of the last five lines.
                writer.StopTransmission("Transmission stopped.");
                break;
            }
            writer.SyncPump();
        }
        EXPECT_FALSE(writer.Sending());
        EXPECT_EQ(results, std::vector<bool>{false});
        // Stopping returns the status to none, as a finished transmission does.
        EXPECT_EQ(writer.Status(), mxcsNone);
        EXPECT_EQ(lines.mid(lines.size() - 5),
                  (QStringList{"Transmission stopped.", "Transmission abort.", " ",
                               "All transmissions are finished.", c.holds}))
            << qPrintable(lines.join('\n'));
    }
}

// A module that answers "busy" to everything gets a few paced repetitions,
// not a flood, and the transmission ends in a time-out.
TEST_F(IoTest, APermanentlyBusyModuleGetsFewFramesAndATimeout) {
    sim::FaultOptions busy;
    busy.busyRate = 1.0;
    bus.AddModule(Module(1), busy);
    Detect();
    // Counts only the frames written after detection.
    const size_t before = bus.written.size();
    symbols.SetMustSendAsExtended(true);
    symbols.SendConfig(NodeFor(1));
    RunTransmission();
    EXPECT_EQ(sendResults, std::vector<bool>{false});
    // Twelve frames at most: busy answers get paced repetitions, not one write per pump.
    EXPECT_LE(bus.written.size() - before, 12u);
    EXPECT_TRUE(transmitLines.contains("Transmission timeout."));
    EXPECT_TRUE(transmitLines.contains("The module keeps its previous configuration."));
}

// However slowly a module answers, a transmission has an end.
TEST_F(IoTest, ASlowModuleMeetsTheTransmissionLimit) {
    sim::FaultOptions slow;
    // With an answer latency of 100 and a limit of 1000, the records cannot all be answered within
    // the limit.
    slow.latencyMs = 100;
    sim::SimulatedModule& target = bus.AddModule(Module(1), slow);
    Detect();
    io.SetTransmissionLimit(1000);
    symbols.SetMustSendAsExtended(true);
    symbols.SendConfig(NodeFor(1));
    RunTransmission();
    EXPECT_EQ(sendResults, std::vector<bool>{false});
    EXPECT_FALSE(target.HasConfiguration());
    EXPECT_TRUE(transmitLines.contains("Transmission timeout."));
}

// A module that turns a whole record down (a signal of length 0 here) ends
// the transmission; its old configuration stays.
TEST_F(IoTest, ARecordTheModuleRefusesEndsTheTransmission) {
    sim::SimulatedModule& target = bus.AddModule(Module(1));
    Detect();
    TSendConfig* built = nullptr;
    // Captures the built config and returns false, so nothing starts until the test has edited the
    // record and sends it itself.
    symbols.SetTransmission(&sendConfig, [&built](TSendConfig& config, int32_t) {
        built = &config;
        return false;
    });
    symbols.SetMustSendAsExtended(true);
    symbols.SendConfig(NodeFor(1));
    ASSERT_NE(built, nullptr);
    // Service 3's first record carries service number 2: a variable record.
    TSendServiceRecord* variable = built->Service(3)->Record(0);
    ASSERT_EQ(variable->ServiceNo(), 2);
    variable->RecordData()[11] = 0; // the signal's length
    io.SendConfig(built, 1);
    RunTransmission();
    EXPECT_EQ(sendResults, std::vector<bool>{false});
    EXPECT_FALSE(target.HasConfiguration());
    EXPECT_TRUE(transmitLines.contains("- ERROR: the module refused \"Record 1\"."))
        << qPrintable(transmitLines.join('\n'));
    EXPECT_TRUE(transmitLines.contains("The module keeps its previous configuration."));
    // A refused record is never written again.
    EXPECT_EQ(transmitLines.filter("service no. 0x02, Record 1 ...").size(), 1); // not again
}

TEST_F(IoTest, SendConfigNeedsAMatchingTargetNode) {
    bus.AddModule(Module(1));
    Detect();
    TSendConfig config;
    // No listed node has module number 5 or target 0x605.
    config.SetTargetID(0x605);
    config.SetModulNO(5);
    config.AddSendService(24)->AddRecord(0xF0)->SetRecordSize(2);
    EXPECT_FALSE(io.SendConfig(&config, 1));
    EXPECT_FALSE(io.Sending());
    EXPECT_FALSE(io.SendConfig(&config, 2)); // more modules than listed
    EXPECT_FALSE(io.Sending());
    // A refused start writes no output and calls no finish handler.
    EXPECT_TRUE(transmitLines.isEmpty());
    EXPECT_TRUE(sendResults.empty());
}

TEST_F(IoTest, PumpStepsTheLibraryBy255msAtMost) {
    io.Initialize(mxstOnlySend);
    const uint8_t clear[] = {0xF0, 0x01};
    MURIX_CONTROL& ctl = const_cast<MURIX_CONTROL&>(io.ControlVar());
    // Queues Clear configuration for 0x601 straight into the library's control block.
    ASSERT_TRUE(MURIX_Write(&ctl, 0, 0x601, clear, 2));
    io.MURIXIO_Server(0); // sends the command, waits 3000 ms for its answer
    EXPECT_EQ(ctl.wTimer, 3000);
    io.MURIXIO_Server(1000);
    // 1000 ms passed but the step is capped at 255: 3000 - 255 = 2745.
    EXPECT_EQ(ctl.wTimer, 2745);
    // Each server call read the bus once.
    EXPECT_EQ(bus.reads, 2);
}

// Finalize says nothing: only whoever stopped a run knows why (the user,
// the bus). A new timer period changes the period, nothing else.
TEST_F(IoTest, FinalizeIsSilentAndIntervallOnlySetsThePeriod) {
    // A second object on the same bus with no handlers set.
    TMURIXIO quiet(symbols.Hardware(), bus, false);
    quiet.Initialize(mxstOnlyDetect);
    quiet.Finalize(); // no handler: no crash
    EXPECT_EQ(quiet.Status(), mxcsNone);

    io.Initialize(mxstOnlyDetect);
    io.Finalize();
    EXPECT_EQ(io.Status(), mxcsNone);
    EXPECT_TRUE(transmitLines.isEmpty());

    io.Initialize(mxstOnlyDetect);
    Tick(50);
    const size_t writes = bus.written.size();
    const uint32_t detectTime = io.CurrentTime();
    // A period of 0 falls back to 20; 10 is taken as given.
    io.SetIntervall(0);
    EXPECT_EQ(io.Intervall(), 20u);
    io.SetIntervall(10);
    EXPECT_EQ(io.Intervall(), 10u);
    EXPECT_TRUE(io.TimerRunning());
    EXPECT_EQ(io.Status(), mxcsDetect); // the running detection goes on
    // The running detection keeps its clock and sends no new DETECT.
    EXPECT_EQ(io.CurrentTime(), detectTime);
    EXPECT_EQ(bus.written.size(), writes); // no new DETECT
}

TEST_F(IoTest, EndDetectionEndsOnlyARunningDetection) {
    bus.AddModule(Module(1));
    io.Initialize(mxstOnlyDetect);
    // After 10 ticks (200 ms) module 1 has answered and is listed.
    Tick(10);
    io.EndDetection();
    EXPECT_EQ(detectFinished, 1);
    EXPECT_EQ(io.Status(), mxcsIdle);
    EXPECT_EQ(io.NodeCount(), 1);
    // With detection already over, a second call raises no finish event.
    io.EndDetection();
    EXPECT_EQ(detectFinished, 1);
}

} // namespace

int main(int argc, char** argv) {
    // The Qt application object exists for the whole run, before any test builds Qt-based objects.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
