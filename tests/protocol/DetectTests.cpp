// Module detection: the request, which nodes answer and when, and how the requester picks
// the answers out of the mailbox.

#include "tests/protocol/MurixTestBus.h"

#include <gtest/gtest.h>

#include <set>

using namespace murixtest;

namespace {

// Collects the addresses of the detect hits the requester has picked up, as a set, so a node that
// answered twice counts once and the order of answers does not matter.
std::set<uint16_t> Answered(const TMurixTestBus& bus, int requester) {
    std::set<uint16_t> addrs;
    for (const auto& hit : bus.DetectHits(requester))
        addrs.insert(hit.wAddr);
    return addrs;
}

// InitiateDetect passes back whatever the bus's transmit call returned, here 0xC0DE0001. The code
// 0x1234 and mask 0xFF00 appear high byte first after the first three bytes. Only seven of the
// eight bytes are compared.
TEST(MurixDetect, RequestFrame) {
    TMurixTestBus bus;
    const int requester = bus.AddRequester();
    bus.SetTransmitResult(0xC0DE0001);
    EXPECT_EQ(bus.InitiateDetect(requester, 0x1234, 0xFF00), 0xC0DE0001u);
    ASSERT_EQ(bus.Log().size(), 1u);
    const TBusFrame& frame = bus.Log()[0];
    EXPECT_EQ(frame.bLen, 8);
    EXPECT_EQ(ToHex({frame.aData.begin(), frame.aData.begin() + 7}), "80 00 06 12 34 FF 00");
    EXPECT_EQ(frame.wHandle, TMurixTestBus::HandleOf(requester));
}

// Starting a detection must leave a write already in progress undisturbed, so every control field
// must match what it was after one server pass.
TEST(MurixDetect, RequestChangesNoState) {
    TMurixTestBus bus;
    const int requester = bus.AddRequester();
    bus.Write(requester, 0x0601, {1, 2, 3});
    bus.Server(requester);
    // Taken as a copy so it still holds the old values after InitiateDetect.
    const MURIX_CONTROL before = bus.Ctl(requester);
    bus.InitiateDetect(requester, 0, 0);
    const MURIX_CONTROL& after = bus.Ctl(requester);
    EXPECT_EQ(after.bState, before.bState);
    EXPECT_EQ(after.bPhase, before.bPhase);
    EXPECT_EQ(after.wTimer, before.wTimer);
    EXPECT_EQ(after.wHandle, before.wHandle);
    EXPECT_EQ(after.bWriteStatus, before.bWriteStatus);
}

struct TMatchCase {
    const char* sName;
    uint16_t wCode, wMask;
    std::set<uint16_t> answering;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const TMatchCase& c, std::ostream* os) {
    *os << c.sName;
}

class MurixDetectMatch : public ::testing::TestWithParam<TMatchCase> {};

// Modules 0x601 (code 0x1234), 0x602 (0x1235), 0x643 (0x5634).
TEST_P(MurixDetectMatch, AnsweringNodes) {
    const TMatchCase& c = GetParam();
    TMurixTestBus bus;
    const int requester = bus.AddRequester();
    bus.AddModule(0x601, 0x1234);
    bus.AddModule(0x602, 0x1235);
    bus.AddModule(0x643, 0x5634);
    bus.InitiateDetect(requester, c.wCode, c.wMask);
    // Two seconds covers the longest delay here: 0x643 waits (3 XOR 0x64) = 103 ms.
    bus.Advance(2000, 20);
    EXPECT_EQ(Answered(bus, requester), c.answering);
    // Node 0 is the requester. Every module, whether it answered or not, must be back in state 0.
    for (int node = 1; node < bus.NodeCount(); ++node)
        EXPECT_EQ(bus.Ctl(node).bState, 0) << node;
}

// A module answers when its code agrees with the request code on the bits set in the mask. For
// example, 0x12FF/0xFF00 keeps high byte 0x12, so 0x1234 and 0x1235 answer, but 0x5634 does not. A
// zero mask lets every node answer.
INSTANTIATE_TEST_SUITE_P(
    Codes, MurixDetectMatch,
    ::testing::Values(TMatchCase{"MaskZeroEveryNode", 0xFFFF, 0x0000, {0x601, 0x602, 0x643}},
                      TMatchCase{"FullMaskExactCode", 0x1234, 0xFFFF, {0x601}},
                      TMatchCase{"FullMaskNoSuchCode", 0x1236, 0xFFFF, {}},
                      TMatchCase{"HighByteMask", 0x12FF, 0xFF00, {0x601, 0x602}},
                      TMatchCase{"LowByteMask", 0x0034, 0x00FF, {0x601, 0x643}}),
    [](const auto& info) { return std::string(info.param.sName); });

TEST(MurixDetect, AnswerCarriesCodeInfoAndVersions) {
    TMurixTestBus bus;
    const int requester = bus.AddRequester();
    // From the checks below, the extra arguments are firmware 0x21, node info 0x07 and protocol
    // 0x41. The answer carries the code high byte first, then node info, firmware and protocol.
    const int module = bus.AddModule(0x0601, 0xA55A, 0x21, 0x07, 0x41);
    bus.InitiateDetect(requester, 0, 0);
    bus.Advance(200, 20);
    const auto answers = bus.SentBy(module);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Hex(), "C6 01 06 A5 5A 07 21 41");
    EXPECT_EQ(answers[0].wHandle, TMurixTestBus::HandleOf(module)) << "handle of the request";
    ASSERT_EQ(bus.DetectHits(requester).size(), 1u);
    const TDetectHit& hit = bus.DetectHits(requester)[0];
    EXPECT_EQ(hit.wAddr, 0x0601);
    EXPECT_EQ(hit.answer.wCode, 0xA55A);
    EXPECT_EQ(hit.answer.bNodeInfo, 0x07);
    EXPECT_EQ(hit.answer.bFirmwareVersion, 0x21);
    EXPECT_EQ(hit.answer.bProtocolVersion, 0x41);
}

// A node answers (addr AND 0x0F) XOR (addr >> 4) ms after it processed the request.
TEST(MurixDetect, AnswerDelayFollowsAddress) {
    struct {
        uint16_t wAddr;
        uint16_t wDelay;
    } const cases[] = {{0x0601, 97}, {0x0600, 96}, {0x0000, 0}, {0x0010, 1}, {0x3FFF, 1008}};
    for (const auto& c : cases) {
        TMurixTestBus bus;
        const int module = bus.AddModule(c.wAddr);
        // The request is fed straight into the node with handle 0x0202, with no requester on the
        // bus.
        bus.Feed(module, HexBytes("80 00 06 00 00 00 00 00"), 0x0202);
        EXPECT_EQ(bus.Server(module), 1);
        ASSERT_EQ(bus.Ctl(module).bState, 101);
        if (c.wDelay > 0) {
            // Runs the timer to one millisecond short of the delay. StepTimer takes at most 255
            // per call, so 1008 goes as 1007 = 255 + 255 + 255 + 242.
            for (uint16_t left = c.wDelay - 1; left > 0;) {
                const uint8_t step = static_cast<uint8_t>(std::min<uint16_t>(left, 255));
                bus.StepTimer(module, step);
                left = static_cast<uint16_t>(left - step);
            }
            // While still waiting, Server returns 1 and nothing has been sent.
            EXPECT_EQ(bus.Server(module), 1) << c.wAddr;
            EXPECT_TRUE(bus.Log().empty()) << c.wAddr << " answered before its delay";
            // The last millisecond lets the answer go out on the next server pass.
            bus.StepTimer(module, 1);
        }
        // Once answered, Server returns 0, the answer carries the request's handle and the node is
        // idle again.
        EXPECT_EQ(bus.Server(module), 0) << c.wAddr;
        ASSERT_EQ(bus.Log().size(), 1u) << c.wAddr;
        EXPECT_EQ(bus.Log()[0].wHandle, 0x0202);
        EXPECT_EQ(bus.Ctl(module).bState, 0);
    }
}

TEST(MurixDetect, AnswersArriveInDelayOrderOnTheBus) {
    TMurixTestBus bus;
    const int requester = bus.AddRequester();
    bus.AddModule(0x0601);
    bus.AddModule(0x0600);
    bus.InitiateDetect(requester, 0, 0);
    const uint32_t start = bus.Now();
    bus.Advance(150, 1);
    const auto& hits = bus.DetectHits(requester);
    ASSERT_EQ(hits.size(), 2u);
    // Processed in the first 1 ms tick, answered after the delay, picked up one tick later.
    EXPECT_EQ(hits[0].wAddr, 0x0600);
    // 0x0600 arrives at 1 + 96 + 1 = 98 ms, and 0x0601 arrives one millisecond later at 99 ms.
    EXPECT_EQ(hits[0].nTime - start, 1u + 96u + 1u);
    EXPECT_EQ(hits[1].wAddr, 0x0601);
    EXPECT_EQ(hits[1].nTime - start, 1u + 97u + 1u);
}

// A node that is receiving, holding a record or already waiting to answer does not answer.
TEST(MurixDetect, BusyNodesDoNotAnswer) {
    TMurixTestBus bus;
    const int requester = bus.AddRequester();
    const int writer = bus.AddNode(TNodeSetup{0x3F00});
    const int holding = bus.AddModule(0x0601);
    const int receiving = bus.AddModule(0x0602);
    bus.AddModule(0x0603);
    // Writing to 0x0601 leaves that module holding the record in state 3, and the writer goes back
    // to idle.
    ASSERT_EQ(bus.Write(writer, 0x0601, {0xF0, 0x01}), 1);
    ASSERT_TRUE(bus.RunUntil([&] { return bus.Ctl(writer).bState == 0; }, 1000, 20));
    ASSERT_EQ(bus.Ctl(holding).bState, 3);
    // A first frame injected without the rest leaves 0x0602 in state 1, in the middle of
    // receiving.
    bus.Inject(receiving, HexBytes("86 02 01 00 0C"), 0x0303);
    bus.Tick(0);
    ASSERT_EQ(bus.Ctl(receiving).bState, 1);

    bus.InitiateDetect(requester, 0, 0);
    bus.Advance(1100, 20); // 0x3F00 waits 1008 ms
    EXPECT_EQ(Answered(bus, requester), (std::set<uint16_t>{0x3F00, 0x0603}))
        << "idle nodes only, the idle writer among them";
}

// A node waiting out its delay leaves frames in the mailbox: a second request that came
// meanwhile is served once the first answer is out.
TEST(MurixDetect, RequestDuringDelayIsServedAfterTheAnswer) {
    TMurixTestBus bus;
    const int requester = bus.AddRequester();
    const int module = bus.AddModule(0x0601);
    bus.InitiateDetect(requester, 0, 0);
    bus.Advance(40, 20);
    // At 40 ms, 0x0601 is still waiting out its 97 ms delay, so the second request lands in its
    // mailbox.
    ASSERT_EQ(bus.Ctl(module).bState, 101);
    bus.InitiateDetect(requester, 0, 0);
    bus.Advance(500, 20);
    const auto& hits = bus.DetectHits(requester);
    ASSERT_EQ(hits.size(), 2u);
    // The second answer is timed from the first one, so the gap is at least one full delay.
    EXPECT_GE(hits[1].nTime - hits[0].nTime, 97u);
}

// MURIX_DETECTAnswer takes DETECT answers only and leaves everything else for MURIX_Server.
TEST(MurixDetectAnswer, LeavesOrdinaryFramesAlone) {
    // Every frame here must stay pending for the server, and the answer struct must be left
    // untouched.
    const char* const others[] = {
        "C6 01 01 00 0C",          // answer to a download start
        "C6 01 04",                // busy answer
        "46 01 06",                // data answer whose checksum happens to be 6
        "80 00 06 12 34 FF FF 00", // DETECT request
        "06 01 06 00 00 00 00 00", // data request
    };
    for (const char* frame : others) {
        TMurixTestBus bus;
        const int requester = bus.AddRequester();
        bus.Feed(requester, HexBytes(frame), 0x0101);
        // Non-zero values, so any write to the struct would show.
        MURIX_DETECT_ANSWER answer{0x7777, 1, 2, 3};
        EXPECT_EQ(bus.DetectAnswer(requester, &answer), MURIX_NO_DETECT_ANSWER) << frame;
        EXPECT_EQ(bus.Ctl(requester).bRxPending, 1) << frame;
        EXPECT_EQ(answer.wCode, 0x7777) << frame;
    }
}

// The writer's echo must still reach the server, which finishes the write, even after DetectAnswer
// has looked at it.
TEST(MurixDetectAnswer, WriterStillGetsItsAnswerThroughTheServer) {
    TMurixTestBus bus;
    const int requester = bus.AddRequester();
    bus.Write(requester, 0x0601, {0xF0});
    bus.Server(requester);
    bus.Feed(requester, HexBytes("C6 01 F0 00 00 00 00 00"), 0x0101);
    EXPECT_EQ(bus.DetectAnswer(requester, nullptr), MURIX_NO_DETECT_ANSWER);
    EXPECT_EQ(bus.Server(requester), 0);
    EXPECT_EQ(MURIX_WriteStatus(&bus.Ctl(requester)), 0);
}

TEST(MurixDetectAnswer, ConsumesAnswerInAnyState) {
    // Covers idle, holding, a mid-transfer state and the waiting state 101. The answer is taken
    // regardless, with nullptr accepted for the struct. The test expects the address 0x3FFF from
    // this frame. A second call finds nothing, because the first call consumed the frame.
    for (uint8_t state : {0, 3, 11, 101}) {
        TMurixTestBus bus;
        const int requester = bus.AddRequester();
        bus.Ctl(requester).bState = state;
        bus.Feed(requester, HexBytes("FF FF 06 12 34 01 22 43"), 0x0101);
        EXPECT_EQ(bus.DetectAnswer(requester, nullptr), 0x3FFF) << int(state);
        EXPECT_EQ(bus.Ctl(requester).bRxPending, 0) << int(state);
        EXPECT_EQ(bus.DetectAnswer(requester, nullptr), MURIX_NO_DETECT_ANSWER) << int(state);
    }
}

} // namespace
