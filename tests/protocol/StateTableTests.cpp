// The engine's state tables row by row: one context is brought into a situation through
// the exports, given (or not) one frame, and stepped once with MURIX_Server.

#include "tests/protocol/MurixTestBus.h"

#include <gtest/gtest.h>

using namespace murixtest;

namespace {

constexpr uint16_t kModule = 0x0601;
// This differs from HandleOf(0), 0x0100, so Step can tell whether a sent frame used the handle of
// the frame it answers or the sender's own handle.
constexpr uint16_t kFeedHandle = 0x0A0B; // handle the frames under test arrive with
// IdleDetectMatch's frame carries the bytes 12 34 and IdleDetectNoMatch's carries 12 35.
constexpr uint16_t kModuleCode = 0x1234;
// 12-byte record: pieces 01..06 (checksum 15) and 07..0C (checksum 39).
const char* const kRecord = "01 02 03 04 05 06 07 08 09 0A 0B 0C";

// Order matters: IsWriter compares against Rx0, Prepare's writer loop compares with <, and the
// receiver steps are counted from Rx0. New writer situations must therefore stay before Rx0, and
// receiver situations must stay in feed order.
enum class ESituation {
    // Writer at address 0 writing to 0x0601.
    Short11Send,  // short command F0 01 written, not yet sent
    Short11Wait,  // short command sent
    Dl11Send,     // 12-byte record written
    Dl11Wait,     // download start sent
    Dl12Send,     // start confirmed, first piece to send
    Dl12Wait,     // first piece sent
    Dl12WaitLast, // second (last) piece sent
    Dl13Send,     // all pieces confirmed
    Dl13Wait,     // download end sent
    // Receiver at 0x0601 with code 0x1234.
    Rx0,     // idle
    Rx1,     // download of 12 bytes accepted
    Rx1Last, // first piece received
    Rx2,     // both pieces received
    Rx3,     // download end received, record held
    Rx101,   // DETECT matched, answer delay 97 ms running
};

bool IsWriter(ESituation s) {
    return s < ESituation::Rx0;
}

// Brings node 0 of the bus into the situation through the exports.
void Prepare(TMurixTestBus& bus, ESituation s) {
    // Delivers one frame and runs one Server step, as one pass of the pump would.
    auto feed = [&](const char* frame) {
        bus.Feed(0, HexBytes(frame), kFeedHandle);
        bus.Server(0);
    };
    if (IsWriter(s)) {
        bus.AddRequester();
        // Short11Send stops after Write, while Short11Wait also runs Server once so the command is
        // sent.
        if (s <= ESituation::Short11Wait) {
            bus.Write(0, kModule, HexBytes("F0 01"));
            if (s == ESituation::Short11Wait)
                bus.Server(0);
            return;
        }
        bus.Write(0, kModule, HexBytes(kRecord));
        // Each listed step up to s is applied in turn. For Dl12Wait that means Server (sends the
        // start), the start confirmation, then Server (sends the first piece); Dl12WaitLast then
        // exceeds s and the loop returns.
        const ESituation steps[] = {ESituation::Dl11Wait, ESituation::Dl12Send,
                                    ESituation::Dl12Wait, ESituation::Dl12WaitLast,
                                    ESituation::Dl13Send, ESituation::Dl13Wait};
        for (ESituation step : steps) {
            if (s < step)
                return;
            switch (step) {
            case ESituation::Dl12Send:
                feed("C6 01 01 00 0C");
                break;
            case ESituation::Dl12WaitLast:
                // 01+02+…+06 = 21 = 0x15 confirms the first piece, and the extra Server call sends
                // the second piece.
                feed("46 01 15");
                bus.Server(0);
                break;
            case ESituation::Dl13Send:
                // 07+08+…+0C = 57 = 0x39 confirms the last piece.
                feed("46 01 39");
                break;
            default:
                bus.Server(0);
                break;
            }
        }
        return;
    }
    // Firmware 0x21, node info 0x05 and protocol 0x41 appear again as the last three bytes of the
    // DetectAnswerSent row's frame.
    bus.AddModule(kModule, kModuleCode, 0x21, 0x05, 0x41);
    if (s == ESituation::Rx101) {
        // Rx101 is handled before the step count is taken, because Rx101 - Rx0 = 5 would index
        // past the four receiver steps.
        feed("80 00 06 12 34 FF FF 00");
        return;
    }
    const char* const steps[] = {"86 01 01 00 0C", "06 01 01 02 03 04 05 06",
                                 "06 01 07 08 09 0A 0B 0C", "86 01 05"};
    // Rx1 feeds the first step only and Rx3 feeds all four.
    const int count = static_cast<int>(s) - static_cast<int>(ESituation::Rx0);
    for (int i = 0; i < count; ++i)
        feed(steps[i]);
}

// bWriteStatus is what MURIX_WriteStatus returns after the step, and bResult is what MURIX_Server
// returns.
struct TRow {
    const char* sName;
    ESituation situation;
    bool fExpire;       // the countdown has run out before the step
    const char* sFrame; // fed before the step; "" = no frame pending
    uint8_t bState;     // after the step
    int nPhase;         // after the step; -1 = not checked
    uint8_t bWriteStatus;
    uint8_t bResult;
    const char* sSent; // frame sent by the step; "" = none
    bool fPending;     // the fed frame is still waiting afterwards
};

// gtest prints the row's name in failure messages instead of a dump of the struct's bytes.
void PrintTo(const TRow& row, std::ostream* os) {
    *os << row.sName;
}

class MurixStateTable : public ::testing::TestWithParam<TRow> {};

TEST_P(MurixStateTable, Step) {
    const TRow& row = GetParam();
    TMurixTestBus bus;
    Prepare(bus, row.situation);
    MURIX_CONTROL& ctl = bus.Ctl(0);
    // Prepare must leave no frame waiting, so the row's frame is the only input to the step.
    ASSERT_FALSE(ctl.bRxPending);
    // Steps of 255 ms drive wTimer to zero before the step runs.
    if (row.fExpire)
        while (ctl.wTimer)
            MURIX_StepTimer(&ctl, 255);
    if (*row.sFrame)
        bus.Feed(0, HexBytes(row.sFrame), kFeedHandle);
    // Clearing the log leaves only the frames sent by this one Server call.
    bus.ClearLog();

    EXPECT_EQ(bus.Server(0), row.bResult);
    EXPECT_EQ(ctl.bState, row.bState);
    if (row.nPhase >= 0) {
        EXPECT_EQ(ctl.bPhase, row.nPhase);
    }
    EXPECT_EQ(MURIX_WriteStatus(&ctl), row.bWriteStatus);
    EXPECT_EQ(ctl.bRxPending, row.fPending ? 1 : 0);
    if (*row.sSent) {
        ASSERT_EQ(bus.Log().size(), 1u);
        EXPECT_EQ(bus.Log()[0].Hex(), row.sSent);
        // A writer sends with its own handle, while a receiver answers with the handle of the
        // frame it received.
        EXPECT_EQ(bus.Log()[0].wHandle,
                  IsWriter(row.situation) ? TMurixTestBus::HandleOf(0) : kFeedHandle);
    } else {
        // gtest evaluates the streamed Log()[0] only when the expectation fails, that is when the
        // log is not empty, so the index is in range.
        EXPECT_TRUE(bus.Log().empty()) << bus.Log()[0].Hex();
    }
}

using S = ESituation;
// One-letter names keep the table columns narrow.
constexpr bool T = true, F = false;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Writer, MurixStateTable, ::testing::Values(
    // state 11, short command
    TRow{"ShortSend",           S::Short11Send, F, "",                 11, 1, 1, 1, "86 01 F0 01 00 00 00 00", F},
    TRow{"ShortTimeout",        S::Short11Wait, T, "",                  0,-1, 2, 0, "", F},
    TRow{"ShortTimeoutFirst",   S::Short11Wait, T, "C6 01 F0 01",       0,-1, 2, 0, "", T},
    TRow{"ShortNoFrame",        S::Short11Wait, F, "",                 11, 1, 1, 1, "", F},
    TRow{"ShortEchoAccepted",   S::Short11Wait, F, "C6 01 F0 01 00 00 00 00", 0,-1, 0, 0, "", F},
    TRow{"ShortError",          S::Short11Wait, F, "C6 01 03",          0,-1, 3, 0, "", F},
    TRow{"ShortBusy",           S::Short11Wait, F, "C6 01 04",          0,-1, 3, 0, "", F},
    TRow{"ShortOtherNode",      S::Short11Wait, F, "C6 02 F0 01",      11, 1, 1, 1, "", F},
    TRow{"ShortOtherCode",      S::Short11Wait, F, "C6 01 F1 01",      11, 1, 1, 1, "", F},
    // another writer's "End configuration" echo shares the code with our "Clear"
    TRow{"ShortOtherWritersEcho",S::Short11Wait, F, "C6 01 F0 02 00 00 00 00", 11, 1, 1, 1, "", F},
    TRow{"ShortRequestNoAnswer",S::Short11Wait, F, "86 01 F0 01",      11, 1, 1, 1, "", F},
    TRow{"ShortDataAnswer",     S::Short11Wait, F, "46 01 F0",         11, 1, 1, 1, "", F},
    TRow{"ShortErrorOtherNode", S::Short11Wait, F, "C6 02 03",         11, 1, 1, 1, "", F},
    // state 11, download start
    TRow{"StartSend",           S::Dl11Send, F, "",                    11, 1, 1, 1, "86 01 01 00 0C", F},
    TRow{"StartTimeout",        S::Dl11Wait, T, "",                     0, 0, 2, 0, "", F},
    TRow{"StartNoFrame",        S::Dl11Wait, F, "",                    11, 1, 1, 1, "", F},
    TRow{"StartAccepted",       S::Dl11Wait, F, "C6 01 01 00 0C",      12, 0, 1, 1, "", F},
    TRow{"StartError",          S::Dl11Wait, F, "C6 01 03",             0,-1, 3, 0, "", F},
    TRow{"StartBusy",           S::Dl11Wait, F, "C6 01 04",             0,-1, 3, 0, "", F},
    TRow{"StartOtherService",   S::Dl11Wait, F, "C6 01 05",            11, 1, 1, 1, "", F},
    TRow{"StartOtherLength",    S::Dl11Wait, F, "C6 01 01 00 0D",      11, 1, 1, 1, "", F},
    TRow{"StartDetectRequest",  S::Dl11Wait, F, "80 00 06 00 00 00 00 00", 11, 1, 1, 1, "", F},
    // state 12, pieces
    TRow{"PieceSend",           S::Dl12Send, F, "",                    12, 1, 1, 1, "06 01 01 02 03 04 05 06", F},
    TRow{"PieceTimeout",        S::Dl12Wait, T, "",                     0, 0, 3, 0, "", F},
    TRow{"PieceNoFrame",        S::Dl12Wait, F, "",                    12, 1, 1, 1, "", F},
    TRow{"PieceError",          S::Dl12Wait, F, "C6 01 03",             0, 0, 3, 0, "", F},
    TRow{"PieceBusyIsNoRefusal",S::Dl12Wait, F, "C6 01 04",            12, 1, 1, 1, "", F},
    TRow{"PieceAccepted",       S::Dl12Wait, F, "46 01 15",            12, 0, 1, 1, "", F},
    TRow{"PieceWrongChecksum",  S::Dl12Wait, F, "46 01 16",            12, 1, 1, 1, "", F},
    TRow{"PieceOtherNode",      S::Dl12Wait, F, "46 02 15",            12, 1, 1, 1, "", F},
    TRow{"PieceRequestEcho",    S::Dl12Wait, F, "06 01 15",            12, 1, 1, 1, "", F},
    TRow{"LastPieceAccepted",   S::Dl12WaitLast, F, "46 01 39",        13, 0, 1, 1, "", F},
    TRow{"LastPieceNoFrame",    S::Dl12WaitLast, F, "",                12, 1, 1, 1, "", F},
    // state 13, download end
    TRow{"EndSend",             S::Dl13Send, F, "",                    13, 1, 1, 1, "86 01 05", F},
    TRow{"EndTimeout",          S::Dl13Wait, T, "",                     0, 0, 3, 0, "", F},
    TRow{"EndNoFrame",          S::Dl13Wait, F, "",                    13, 1, 1, 1, "", F},
    TRow{"EndAccepted",         S::Dl13Wait, F, "C6 01 05",             0, 0, 0, 0, "", F},
    TRow{"EndError",            S::Dl13Wait, F, "C6 01 03",             0, 0, 3, 0, "", F},
    TRow{"EndBusyIgnored",      S::Dl13Wait, F, "C6 01 04",            13, 1, 1, 1, "", F},
    TRow{"EndOtherNode",        S::Dl13Wait, F, "C6 02 05",            13, 1, 1, 1, "", F},
    TRow{"EndOwnRequestIgnored",S::Dl13Wait, F, "80 00 01 00 0C",      13, 1, 1, 1, "", F}),
    [](const auto& info) { return std::string(info.param.sName); });

// The receiver rows leave nPhase unchecked (-1) except DetectAnswerSent. IdleStart256 and
// IdleStart257 mark the boundary: the first is echoed and moves to state 1, the second is answered
// C6 01 03 and stays in state 0.
INSTANTIATE_TEST_SUITE_P(Receiver, MurixStateTable, ::testing::Values(
    // state 0
    TRow{"IdleNoFrame",         S::Rx0, F, "",                          0,-1, 0, 0, "", F},
    TRow{"IdleDataFrame",       S::Rx0, F, "06 01 01 02 03 04 05 06",   0,-1, 0, 1, "", F},
    TRow{"IdleDetectMatch",     S::Rx0, F, "80 00 06 12 34 FF FF 00", 101,-1, 0, 1, "", F},
    TRow{"IdleDetectMasked",    S::Rx0, F, "80 00 06 12 FF FF 00 00", 101,-1, 0, 1, "", F},
    TRow{"IdleDetectNoMatch",   S::Rx0, F, "80 00 06 12 35 FF FF 00",   0,-1, 0, 1, "", F},
    TRow{"IdleDetectAnswer",    S::Rx0, F, "C0 05 06 12 34 00 00 00",   0,-1, 0, 1, "", F},
    TRow{"IdleStart257",        S::Rx0, F, "86 01 01 01 01",            0,-1, 0, 0, "C6 01 03", F},
    TRow{"IdleStart256",        S::Rx0, F, "86 01 01 01 00",            1,-1, 0, 1, "C6 01 01 01 00", F},
    TRow{"IdleStart12",         S::Rx0, F, "86 01 01 00 0C",            1,-1, 0, 1, "C6 01 01 00 0C", F},
    TRow{"IdleShortCommand",    S::Rx0, F, "86 01 F0 01 02 03 04 05",   3,-1, 0, 0, "C6 01 F0 01 02 03 04 05", F},
    TRow{"IdleStartOtherNode",  S::Rx0, F, "86 02 01 00 0C",            0,-1, 0, 1, "", F},
    TRow{"IdleAnswerFrame",     S::Rx0, F, "C6 01 01 00 0C",            0,-1, 0, 1, "", F},
    TRow{"IdleEndIgnored",      S::Rx0, F, "86 01 05",                  0,-1, 0, 1, "", F},
    TRow{"IdleCode7FIgnored",   S::Rx0, F, "86 01 7F 00 00 00 00 00",   0,-1, 0, 1, "", F},
    // state 1
    TRow{"PiecesTimeout",       S::Rx1, T, "",                          0,-1, 0, 0, "C6 01 03", F},
    TRow{"PiecesNoFrame",       S::Rx1, F, "",                          1,-1, 0, 1, "", F},
    TRow{"PiecesSecondStart",   S::Rx1, F, "86 01 01 00 20",            1,-1, 0, 1, "C6 01 04", F},
    TRow{"PiecesAbort",         S::Rx1, F, "86 01 02",                  0,-1, 0, 0, "C6 01 02", F},
    TRow{"PiecesEarlyEnd",      S::Rx1, F, "86 01 05",                  1,-1, 0, 1, "", F},
    TRow{"PiecesFirst",         S::Rx1, F, "06 01 01 02 03 04 05 06",   1,-1, 0, 1, "46 01 15", F},
    TRow{"PiecesLast",          S::Rx1Last, F, "06 01 07 08 09 0A 0B 0C", 2,-1, 0, 1, "46 01 39", F},
    TRow{"PiecesShortPiece",    S::Rx1, F, "06 01 FF",                  1,-1, 0, 1, "46 01 FF", F},
    TRow{"PiecesAnswerFrame",   S::Rx1, F, "46 01 15",                  1,-1, 0, 1, "", F},
    TRow{"PiecesOtherNode",     S::Rx1, F, "06 02 01 02 03 04 05 06",   1,-1, 0, 1, "", F},
    TRow{"PiecesDetect",        S::Rx1, F, "80 00 06 12 34 FF FF 00",   1,-1, 0, 1, "", F},
    // state 2
    TRow{"EndWaitTimeout",      S::Rx2, T, "",                          0,-1, 0, 0, "C6 01 03", F},
    TRow{"EndWaitNoFrame",      S::Rx2, F, "",                          2,-1, 0, 1, "", F},
    TRow{"EndWaitEnd",          S::Rx2, F, "86 01 05",                  3,-1, 0, 0, "C6 01 05", F},
    TRow{"EndWaitSecondStart",  S::Rx2, F, "86 01 01 00 0C",            2,-1, 0, 1, "", F},
    TRow{"EndWaitExtraPiece",   S::Rx2, F, "06 01 01 02 03 04 05 06",   2,-1, 0, 1, "", F},
    // state 3
    TRow{"HeldNoFrame",         S::Rx3, F, "",                          3,-1, 0, 0, "", F},
    TRow{"HeldSecondStart",     S::Rx3, F, "86 01 01 00 0C",            3,-1, 0, 0, "C6 01 04", F},
    TRow{"HeldShortCommand",    S::Rx3, F, "86 01 F0 00 00 00 00 00",   3,-1, 0, 0, "", F},
    TRow{"HeldDetect",          S::Rx3, F, "80 00 06 00 00 00 00 00",   3,-1, 0, 0, "", F},
    // state 101
    TRow{"DetectDelayRunning",  S::Rx101, F, "",                      101,-1, 0, 1, "", F},
    TRow{"DetectFrameNotTaken", S::Rx101, F, "86 01 01 00 0C",        101,-1, 0, 1, "", T},
    TRow{"DetectAnswerSent",    S::Rx101, T, "",                        0, 0, 0, 0, "C6 01 06 12 34 05 21 41", F}),
    [](const auto& info) { return std::string(info.param.sName); });
// clang-format on

TEST(MurixStateTable, UnknownStateDoesNothing) {
    // State 7 appears in neither table.
    TMurixTestBus bus;
    bus.AddModule(kModule);
    bus.Ctl(0).bState = 7;
    bus.Feed(0, HexBytes("86 01 01 00 0C"), kFeedHandle);
    EXPECT_EQ(bus.Server(0), 0);
    EXPECT_EQ(bus.Ctl(0).bState, 7);
    // The frame is left waiting, and the step returns 0 without sending anything.
    EXPECT_EQ(bus.Ctl(0).bRxPending, 1);
    EXPECT_TRUE(bus.Log().empty());
}

TEST(MurixStateTable, ReceivedRecordIsTheWrittenOne) {
    TMurixTestBus bus;
    Prepare(bus, ESituation::Rx3);
    uint16_t len = 0;
    // Passing nullptr as the second argument is accepted here, and len receives the record's
    // length.
    const uint8_t* record = MURIX_Read(&bus.Ctl(0), nullptr, &len);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(ToHex({record, record + len}), kRecord);
}

TEST(MurixStateTable, ReceiverAcceptsAgainAfterRead) {
    TMurixTestBus bus;
    Prepare(bus, ESituation::Rx3);
    // While a record is held, each new start is answered C6 01 04, as in the HeldSecondStart row,
    // however often it comes.
    for (int i = 0; i < 3; ++i) {
        bus.Feed(0, HexBytes("86 01 01 00 0C"), kFeedHandle);
        bus.Server(0);
        EXPECT_EQ(bus.Log().back().Hex(), "C6 01 04") << i;
    }
    // A null length pointer is accepted as well. Reading the record is what lets the receiver
    // accept a new download.
    ASSERT_NE(MURIX_Read(&bus.Ctl(0), nullptr, nullptr), nullptr);
    bus.Feed(0, HexBytes("86 01 01 00 0C"), kFeedHandle);
    bus.Server(0);
    EXPECT_EQ(bus.Log().back().Hex(), "C6 01 01 00 0C");
    EXPECT_EQ(bus.Ctl(0).bState, 1);
}

TEST(MurixStateTable, InitDropsAnyTransfer) {
    for (ESituation s :
         {ESituation::Dl12Wait, ESituation::Rx1, ESituation::Rx3, ESituation::Rx101}) {
        TMurixTestBus bus;
        Prepare(bus, s);
        MURIX_CONTROL& ctl = bus.Ctl(0);
        // The context is re-initialised with its own address, CAN id, transmit function and code,
        // and with version bytes of 0.
        MURIX_Init(&ctl, ctl.wOwnAddr, ctl.dwCanId, ctl.pfnTransmit, 0, 0, 0, ctl.wOwnCode);
        bus.ClearLog();
        EXPECT_EQ(ctl.bState, 0);
        EXPECT_EQ(ctl.bWriteStatus, 0);
        // After MURIX_Init, nothing left over from the earlier transfer is sent.
        EXPECT_EQ(bus.Server(0), 0);
        EXPECT_TRUE(bus.Log().empty());
    }
}

// Every wait lasts exactly 3000 ms of MURIX_StepTimer time.
struct TTimeoutCase {
    const char* sName;
    ESituation situation;
    // A writer's status is 2 when a start-phase wait runs out and 3 for the piece and end waits,
    // while a receiver's stays 0.
    uint8_t bWriteStatus; // after the wait ran out
    const char* sSent;    // error answer of a receiver
};

void PrintTo(const TTimeoutCase& c, std::ostream* os) {
    *os << c.sName;
}

class MurixTimeout : public ::testing::TestWithParam<TTimeoutCase> {};

TEST_P(MurixTimeout, EndsAtExactly3000ms) {
    const TTimeoutCase& c = GetParam();
    TMurixTestBus bus;
    Prepare(bus, c.situation);
    MURIX_CONTROL& ctl = bus.Ctl(0);
    const uint8_t state = ctl.bState;
    // Every situation in the list starts its wait with the full 3000 ms.
    ASSERT_EQ(ctl.wTimer, 3000);
    bus.ClearLog();
    for (int i = 0; i < 11; ++i)
        MURIX_StepTimer(&ctl, 255);
    MURIX_StepTimer(&ctl, 194); // 2999 ms
    // With the wait still running, Server returns 1 and keeps the state.
    EXPECT_EQ(bus.Server(0), 1);
    EXPECT_EQ(ctl.bState, state);
    EXPECT_TRUE(bus.Log().empty());

    // The 3000th millisecond ends the wait on the next Server call.
    MURIX_StepTimer(&ctl, 1);
    EXPECT_EQ(bus.Server(0), 0);
    EXPECT_EQ(ctl.bState, 0);
    EXPECT_EQ(MURIX_WriteStatus(&ctl), c.bWriteStatus);
    if (*c.sSent) {
        ASSERT_EQ(bus.Log().size(), 1u);
        EXPECT_EQ(bus.Log()[0].Hex(), c.sSent);
        // The receiver's error answer carries kFeedHandle, the handle of the frames it received.
        EXPECT_EQ(bus.Log()[0].wHandle, kFeedHandle);
    } else {
        EXPECT_TRUE(bus.Log().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, MurixTimeout,
    ::testing::Values(TTimeoutCase{"ShortCommand", ESituation::Short11Wait, 2, ""},
                      TTimeoutCase{"DownloadStart", ESituation::Dl11Wait, 2, ""},
                      TTimeoutCase{"Piece", ESituation::Dl12Wait, 3, ""},
                      TTimeoutCase{"LastPiece", ESituation::Dl12WaitLast, 3, ""},
                      TTimeoutCase{"DownloadEnd", ESituation::Dl13Wait, 3, ""},
                      TTimeoutCase{"ReceiverPieces", ESituation::Rx1, 0, "C6 01 03"},
                      TTimeoutCase{"ReceiverSecondPiece", ESituation::Rx1Last, 0, "C6 01 03"},
                      TTimeoutCase{"ReceiverEnd", ESituation::Rx2, 0, "C6 01 03"}),
    [](const auto& info) { return std::string(info.param.sName); });

// After a DETECT frame from another node, the receiver's time-out answer still names the
// receiver itself, not the node whose frame came last.
TEST(MurixTimeoutAnswer, NamesTheReceiverItself) {
    TMurixTestBus bus;
    Prepare(bus, ESituation::Rx1);
    // Fed with its own handle 0x0777 while in Rx1. As the PiecesDetect row shows, the frame leaves
    // the state unchanged.
    bus.Feed(0, HexBytes("80 05 06 99 99 FF FF 00"), 0x0777);
    bus.Server(0);
    while (bus.Ctl(0).wTimer)
        MURIX_StepTimer(&bus.Ctl(0), 255);
    bus.ClearLog();
    bus.Server(0);
    ASSERT_EQ(bus.Log().size(), 1u);
    EXPECT_EQ(bus.Log()[0].Hex(), "C6 01 03");
    // The answer bytes match the ReceiverPieces time-out, but the handle is 0x0777, taken from the
    // last frame received rather than kFeedHandle.
    EXPECT_EQ(bus.Log()[0].wHandle, 0x0777);
}

} // namespace
