// The transmission workflow headless, against simulated modules on the fake
// bus: the steps the wizard and calvo-cli share, and what it reports.

#include "FakeCanBus.h"

#include "can/CanTypes.h"
#include "config/SymbolsObject.h"
#include "moduleio/ModuleChecks.h"
#include "moduleio/TransmitWorkflow.h"
#include "records/TransmitRecords.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace moduleio;

constexpr const char* kKeeps = "The module keeps its previous configuration.";
constexpr const char* kMayHaveTaken =
    "The module may have taken this configuration or kept its previous one: transmit it again.";

sim::ModuleIdentity Module(uint8_t number, uint8_t protocol = 0x40, uint8_t firmware = 0x23) {
    sim::ModuleIdentity identity;
    identity.moduleNo = number;
    identity.protocolVersion = protocol;
    identity.firmwareVersion = firmware;
    identity.nodeType = 24;
    return identity;
}

bool IsEndConfigurationEcho(const sim::CanFrame& frame) {
    return (frame.data[0] & 0xC0) == 0xC0 && frame.data[2] == 0xF0 && frame.data[3] == 0x02;
}

// The workflow over an I/O object on the fake bus; the test moves time.
class Workflow : public ::testing::Test {
  protected:
    Workflow() : io(symbols.Hardware(), bus, false), flow(io, symbols) {
        symbols.SetTransmission(&sendConfig, [this](TSendConfig& config, int32_t count) {
            return io.SendConfig(&config, count);
        });
        io.SetFinishedConfig(&sendConfig);
        flow.SetConnect([this](QString& error) {
            ++connects;
            if (connectError.isEmpty())
                return true;
            error = connectError;
            return false;
        });
        flow.SetOnLine([this](const QString& line) { lines << line; });
        flow.SetOnStep([this](TWorkflowStep step) {
            steps.push_back(step);
            if (step == wsSend)
                framesBeforeSend = bus.written.size();
        });
        flow.SetOnFinished([this](const TTransmitOutcome&) { ++finished; });
    }

    void Tick() {
        bus.Tick(static_cast<int>(io.Intervall()));
        io.IOTimerProc();
        ++ticks;
    }

    // Timer ticks, pump steps while sending and the queued events, until the
    // run ends; a wait on the wall clock (the module's receive time-out
    // before a second detection) is slept through. Bounded by count and time.
    void Run(int maxTicks = 4000) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < maxTicks && flow.Running() && clock.elapsed() < 20000; ++i) {
            QCoreApplication::processEvents();
            if (!flow.Running())
                break;
            if (flow.Step() == wsDetect && io.Status() != mxcsDetect) {
                QThread::msleep(5); // waiting to detect again
                continue;
            }
            for (int j = 0; j < 5 && io.Sending(); ++j)
                io.SyncPump();
            if (stopAfterLine && !lines.isEmpty() && lines.last().endsWith(stopAfterLine)) {
                stopAfterLine = nullptr;
                onStop();
                continue;
            }
            Tick();
        }
    }

    bool Start(int moduleNo, uint32_t detectTimeMs = 0) {
        TTransmitRequest request;
        request.nModulNO = moduleNo;
        request.nDetectTimeMs = detectTimeMs;
        return flow.Start(request);
    }

    TSymbolsObject symbols{3, 4, 1, 8};
    FakeCanBus bus;
    TSendConfig sendConfig;
    TMURIXIO io;
    TTransmitWorkflow flow;
    QString connectError; // the connect step fails with it
    int connects = 0;
    int finished = 0;
    int ticks = 0;
    size_t framesBeforeSend = 0;
    QStringList lines;
    std::vector<TWorkflowStep> steps;
    // Run calls onStop once a line ends with this text.
    const char* stopAfterLine = nullptr;
    std::function<void()> onStop;
};

TEST_F(Workflow, RunsEveryStepAndReportsTheModuleConfigured) {
    sim::SimulatedModule& target = bus.AddModule(Module(2));
    bus.AddModule(Module(1));
    symbols.SetTargetBitrate(0x011C);
    ASSERT_TRUE(Start(2));
    Run();

    EXPECT_EQ(steps,
              (std::vector<TWorkflowStep>{wsCheckConfiguration, wsConnect, wsDetect, wsFindModule,
                                          wsCheckVersions, wsChooseRecords, wsSend, wsReport}));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(connects, 1);
    ASSERT_TRUE(target.HasConfiguration());
    EXPECT_TRUE(symbols.MustSendAsExtended()); // protocol 2.0: long records
    const TTransmitOutcome& outcome = flow.Outcome();
    EXPECT_TRUE(outcome.fSucceeded);
    EXPECT_EQ(outcome.eEnd, TWorkflowEnd::Succeeded);
    EXPECT_TRUE(outcome.fBegun);
    EXPECT_TRUE(outcome.sReason.isEmpty());
    EXPECT_EQ(outcome.eHolds, TModuleHolds::New);
    EXPECT_EQ(outcome.nModulNO, 2);
    EXPECT_EQ(outcome.nTargetID, 0x602);
    EXPECT_EQ(outcome.sModulType, "RAVIK-Riridurozovu1 CAN");
    EXPECT_TRUE(outcome.fTargetBitrate);
    EXPECT_EQ(outcome.wTargetBitrate, 0x011C);
    EXPECT_EQ(lines.first(), kDetecting);
    EXPECT_TRUE(lines.contains(kTransmissionStarted));
    EXPECT_EQ(lines.last(), "All transmissions are finished.");
    EXPECT_FALSE(lines.contains(kUserAbort));
}

// Detection ends once the wanted module has answered, not after the wizard's
// two seconds; a fixed detection time is kept.
TEST_F(Workflow, DetectionEndsWhenTheModuleHasAnswered) {
    bus.AddModule(Module(1));
    ASSERT_TRUE(Start(1));
    Run();
    ASSERT_TRUE(flow.Outcome().fSucceeded) << qPrintable(lines.join('\n'));
    // Module 0x601 answers after 97 ms: a few ticks, far below 2000 ms.
    EXPECT_LT(ticks * io.Intervall(), 2000u);

    const uint32_t fixed = 600;
    ticks = 0;
    steps.clear();
    ASSERT_TRUE(Start(1, fixed));
    while (ticks < 1000 && flow.Step() == wsDetect) {
        QCoreApplication::processEvents();
        Tick();
    }
    EXPECT_GE(ticks * io.Intervall(), fixed);
    Run();
    EXPECT_TRUE(flow.Outcome().fSucceeded);
}

// A module that is not there is waited for as long as the wizard waits, then
// asked once more after a module's receive time-out, then reported.
TEST_F(Workflow, AMissingModuleIsWaitedForThenReported) {
    bus.AddModule(Module(1));
    ASSERT_TRUE(Start(9));
    int detectTicks = 0;
    while (detectTicks < 1000 && io.Status() != mxcsIdle) {
        QCoreApplication::processEvents();
        Tick();
        ++detectTicks;
    }
    EXPECT_GE(detectTicks * io.Intervall(), TMURIXIO::kDefaultDetectTimeout);
    Run();
    EXPECT_EQ(finished, 1);
    const TTransmitOutcome& outcome = flow.Outcome();
    EXPECT_FALSE(outcome.fSucceeded);
    EXPECT_EQ(outcome.eEnd, TWorkflowEnd::NoModule);
    EXPECT_EQ(outcome.eEndedIn, wsFindModule);
    EXPECT_FALSE(outcome.fBegun);
    EXPECT_EQ(outcome.sReason, "module 9 did not answer the detection");
    EXPECT_EQ(outcome.eHolds, TModuleHolds::Previous);
    EXPECT_EQ(lines.filter(kDetecting).size(), 2);
    EXPECT_TRUE(lines.contains(
        "Module 9 did not answer; waiting for it to drop an unfinished transfer ..."));
}

// What is refused before the bus is used or before anything is sent ends the
// run with the reason, and the module keeps what it had.
TEST(WorkflowRefusals, RefusalsBeforeSendingSendNothing) {
    struct Case {
        const char* name;
        std::function<void(TSymbolsObject&, QString& connectError)> prepare;
        TWorkflowEnd end;
        TWorkflowStep endedIn;
        const char* reason;
        int connects;
    };
    const Case cases[] = {
        {"a value no field holds",
         [](TSymbolsObject& s, QString&) { s.Variable(0, 1).nLength = 0; },
         TWorkflowEnd::InvalidConfiguration, wsCheckConfiguration,
         "Channel 1B (\"Temperature1B\"): the length 0 is outside 1..64 bits.", 0},
        {"no connection", [](TSymbolsObject&, QString& error) { error = "no such interface"; },
         TWorkflowEnd::NotConnected, wsConnect, "no such interface", 1},
        {"29-bit identifiers, protocol 1.5",
         [](TSymbolsObject& s, QString&) {
             s.Symbol(0).fExtended = true;
             s.Symbol(0).nCanID = 0x18FF0000;
         },
         TWorkflowEnd::ModuleTooOld, wsCheckVersions, kExtendedIdsNeedMurix2, 1},
        {"custom bit rate, firmware 1.2",
         [](TSymbolsObject& s, QString&) { s.SetTargetBitrate(0x7F7F); },
         TWorkflowEnd::ModuleTooOld, wsCheckVersions, kCustomBitrateNeedsFirmware13, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCanBus bus;
        sim::SimulatedModule& module = bus.AddModule(Module(4, 0x35, 0x22));
        TSymbolsObject config(3, 4, 1, 8);
        TSendConfig records;
        TMURIXIO io(config.Hardware(), bus, false);
        config.SetTransmission(&records, [&io](TSendConfig& built, int32_t count) {
            return io.SendConfig(&built, count);
        });
        QString connectError;
        c.prepare(config, connectError);
        TTransmitWorkflow flow(io, config);
        int connects = 0;
        flow.SetConnect([&](QString& error) {
            ++connects;
            error = connectError;
            return connectError.isEmpty();
        });
        TTransmitRequest request;
        request.nModulNO = 4;
        flow.Start(request);
        for (int i = 0; i < 400 && flow.Running(); ++i) {
            QCoreApplication::processEvents();
            bus.Tick(20);
            io.IOTimerProc();
        }
        EXPECT_FALSE(flow.Running());
        const TTransmitOutcome& outcome = flow.Outcome();
        EXPECT_EQ(outcome.eEnd, c.end);
        EXPECT_EQ(outcome.eEndedIn, c.endedIn);
        EXPECT_TRUE(outcome.sReason.contains(c.reason)) << qPrintable(outcome.sReason);
        EXPECT_FALSE(outcome.fBegun);
        EXPECT_EQ(outcome.eHolds, TModuleHolds::Previous);
        EXPECT_EQ(outcome.sHolds, kKeeps);
        EXPECT_EQ(connects, c.connects);
        EXPECT_LE(bus.written.size(), 1u); // at most the DETECT went out
        EXPECT_FALSE(module.HasConfiguration());
    }
}

TEST_F(Workflow, ShortRecordsForModulesBeforeProtocolTwo) {
    sim::SimulatedModule& target = bus.AddModule(Module(3, 0x32));
    ASSERT_TRUE(Start(3));
    Run();
    EXPECT_TRUE(flow.Outcome().fSucceeded) << qPrintable(lines.join('\n'));
    EXPECT_FALSE(symbols.MustSendAsExtended());
    EXPECT_TRUE(target.HasConfiguration());
}

// Only a stop by the user says "User about!"; a lost bus says what happened.
// Either way the last line says what the module holds.
TEST_F(Workflow, AStoppedTransmissionSaysWhyAndWhatTheModuleHolds) {
    struct Case {
        const char* name;
        const char* stopAfter;
        std::function<void(TTransmitWorkflow&)> stop;
        TWorkflowEnd end;
        const char* reason;
        const char* holds;
    };
    const Case cases[] = {
        {"user, in the middle", "Record 3 ...", [](TTransmitWorkflow& f) { f.Stop(); },
         TWorkflowEnd::UserStopped, kUserAbort, kKeeps},
        {"bus off, in the middle", "Record 3 ...",
         [](TTransmitWorkflow& f) {
             f.BusStateChanged(can::kErrBusOff, "CAN bus can0: bus off",
                               "Transmission abort: the CAN bus is off.");
         },
         TWorkflowEnd::BusOff, "Transmission abort: the CAN bus is off.", kKeeps},
        {"interface gone, end sent", "End configuration ...",
         [](TTransmitWorkflow& f) {
             f.BusStateChanged(can::kErrIllHw, "CAN interface can0 is down or gone",
                               "Transmission abort: the CAN interface can0 is down or gone.");
         },
         TWorkflowEnd::InterfaceLost, "Transmission abort: the CAN interface can0 is down or gone.",
         kMayHaveTaken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus.modules.clear();
        bus.rx.clear();
        bus.AddModule(Module(1));
        bus.loseAnswer = IsEndConfigurationEcho;
        lines.clear();
        finished = 0;
        stopAfterLine = c.stopAfter;
        onStop = [&] { c.stop(flow); };
        ASSERT_TRUE(Start(1));
        Run();
        EXPECT_EQ(finished, 1);
        const TTransmitOutcome& outcome = flow.Outcome();
        EXPECT_FALSE(outcome.fSucceeded);
        EXPECT_TRUE(outcome.fBegun);
        EXPECT_EQ(outcome.eEnd, c.end);
        EXPECT_EQ(outcome.sReason, c.reason);
        EXPECT_EQ(outcome.sHolds, c.holds);
        EXPECT_EQ(lines.contains(kUserAbort), c.end == TWorkflowEnd::UserStopped)
            << qPrintable(lines.join('\n'));
        EXPECT_EQ(lines.last(), c.holds) << qPrintable(lines.join('\n'));
        EXPECT_EQ(io.Status(), mxcsNone);
    }
}

// A module that stops answering ends the run with the reason, not a user's
// abort, and the last line says what the module holds.
TEST_F(Workflow, AFailureDuringTheTransmissionEndsWithWhatTheModuleHolds) {
    sim::FaultOptions faults;
    faults.silentAfter = 12; // the DETECT answer and part of the records
    bus.AddModule(Module(1), faults);
    ASSERT_TRUE(Start(1));
    Run();
    const TTransmitOutcome& outcome = flow.Outcome();
    EXPECT_EQ(outcome.eEnd, TWorkflowEnd::NoAnswer);
    EXPECT_EQ(outcome.eHolds, TModuleHolds::Previous);
    EXPECT_EQ(lines.last(), kKeeps);
    EXPECT_FALSE(lines.contains(kUserAbort));
}

// Versions are compared part by part as whole numbers, not as decimals.
TEST(ModuleVersions, MajorThenMinorAsWholeNumbers) {
    struct Case {
        const char* text;
        int major;
        int minor;
        bool atLeast;
    };
    const Case cases[] = {
        {"1.10", 1, 3, true},  {"1.3", 1, 3, true},    {"1.2", 1, 3, false},  {"2.0", 1, 3, true},
        {"0.31", 1, 3, false}, {"2.0", 2, 0, true},    {"1.31", 2, 0, false}, {"10.0", 2, 0, true},
        {"x", 1, 3, false},    {"1.3.1", 1, 3, false}, {"-1.5", 0, 0, true},  {"1.-5", 1, 3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionAtLeast(c.text, c.major, c.minor), c.atLeast)
            << c.text << " vs " << c.major << "." << c.minor;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
