// Context, frame decoding and encoding, the simple exports, and whole writes through the
// in-memory bus.

#include "tests/protocol/MurixTestBus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

// Implemented in a C translation unit and report sizeof and offsetof as the C compiler sees
// MURIX_CONTROL.
extern "C" size_t MurixControlSizeSeenFromC(void);
extern "C" size_t MurixBufferOffsetSeenFromC(void);

using namespace murixtest;

namespace {

// The frames below carry this address in bytes 0 and 1 as 06 01, with flag bits added to byte 0.
constexpr uint16_t kModule = ModuleAddress(24, 1); // 0x0601

// n bytes counting up from first and wrapping after 255, so Counting(256) ends 255, 0.
std::vector<uint8_t> Counting(size_t n, uint8_t first = 1) {
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(MurixLayout, CAndCppAgree) {
    EXPECT_EQ(sizeof(MURIX_CONTROL), MurixControlSizeSeenFromC());
    EXPECT_EQ(offsetof(MURIX_CONTROL, aBuffer), MurixBufferOffsetSeenFromC());
    // The expected size depends only on the pointer width: 332 bytes with 8-byte pointers, 328
    // otherwise.
    EXPECT_EQ(sizeof(MURIX_CONTROL), sizeof(void*) == 8 ? 332u : 328u);
}

TEST(MurixInit, ResetsProtocolAndKeepsBuffers) {
    MURIX_CONTROL ctl;
    // Filling with 0xA5 shows which fields Init sets and which it leaves untouched.
    std::memset(&ctl, 0xA5, sizeof ctl);
    MURIX_Init(&ctl, 0x0601, 0x7E7, nullptr, 0x21, 0x05, 0x41, 0x1234);
    EXPECT_EQ(ctl.wOwnAddr, 0x0601);
    EXPECT_EQ(ctl.dwCanId, 0x7E7u);
    EXPECT_EQ(ctl.bFirmwareVersion, 0x21);
    EXPECT_EQ(ctl.bNodeInfo, 0x05);
    EXPECT_EQ(ctl.bProtocolVersion, 0x41);
    EXPECT_EQ(ctl.wOwnCode, 0x1234);
    EXPECT_EQ(ctl.bState, 0);
    EXPECT_EQ(ctl.bPhase, 0);
    EXPECT_EQ(ctl.bWriteStatus, 0);
    EXPECT_EQ(ctl.bRxPending, 0);
    EXPECT_EQ(ctl.wTimer, 0);
    EXPECT_EQ(ctl.bReserved326, 0);
    // The buffers and wLength keep the fill, so Init does not clear record data.
    EXPECT_EQ(ctl.aBuffer[0], 0xA5);
    EXPECT_EQ(ctl.wLength, 0xA5A5);
    EXPECT_EQ(ctl.aTxData[0], 0xA5);
}

// A null context or record pointer is refused instead of crashing the caller.
TEST(MurixNullArguments, AreRefused) {
    // A 5-byte command frame followed by three bytes that RcvMessage is expected to zero.
    uint8_t data[8] = {0x86, 0x01, 0x01, 0x00, 0x0C, 7, 7, 7};
    MURIX_Init(nullptr, 0, 0x7E7, nullptr, 0, 0, 0, 0);
    MURIX_StepTimer(nullptr, 1);
    MURIX_RcvMessage(nullptr, 0, 0x7E7, 5, data);
    // With a null context RcvMessage still zeroes the caller's bytes beyond the given length of 5.
    EXPECT_EQ(data[5], 0) << "the caller's tail is still zeroed";
    EXPECT_EQ(MURIX_Write(nullptr, 0, 1, data, 8), 0);
    EXPECT_EQ(MURIX_WriteStatus(nullptr), 0);
    EXPECT_EQ(MURIX_Read(nullptr, data, nullptr), nullptr);
    EXPECT_EQ(MURIX_Server(nullptr), 0);
    EXPECT_EQ(MURIX_InitiateDETECT(nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(MURIX_DETECTAnswer(nullptr, nullptr), MURIX_NO_DETECT_ANSWER);

    MURIX_CONTROL ctl{};
    MURIX_Init(&ctl, 0, 0x7E7, nullptr, 0, 0, 0, 0);
    // A null record pointer refuses the write and leaves the context idle; a null frame pointer
    // leaves no message pending.
    EXPECT_EQ(MURIX_Write(&ctl, 0, 1, nullptr, 4), 0);
    EXPECT_EQ(ctl.bState, 0);
    MURIX_RcvMessage(&ctl, 0, 0x7E7, 8, nullptr);
    EXPECT_EQ(ctl.bRxPending, 0);
    // Without a transmit function nothing goes out, but the protocol still runs.
    ASSERT_EQ(MURIX_Write(&ctl, 0, 1, data, 4), 1);
    EXPECT_EQ(MURIX_Server(&ctl), 1);
    EXPECT_EQ(ctl.bState, 11);
}

// --- MURIX_RcvMessage ------------------------------------------------------------------

struct TDecodeCase {
    const char* sName;
    const char* sFrame;
    uint8_t bLen;
    uint8_t bCmd, bAnswer;
    uint16_t wAddr;
    uint8_t bService;
    const char* sRxData; // aRxData after decoding; aRxData was AA.. before
};

// Lets googletest print a failing case by its name instead of its raw bytes.
void PrintTo(const TDecodeCase& c, std::ostream* os) {
    *os << c.sName;
}

class MurixDecode : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(MurixDecode, FillsMailbox) {
    const TDecodeCase& c = GetParam();
    MURIX_CONTROL ctl{};
    MURIX_Init(&ctl, 0, 0x7E7, nullptr, 0, 0, 0, 0);
    // 0xAA marks the bytes decoding does not write.
    std::memset(ctl.aRxData, 0xAA, sizeof ctl.aRxData);
    uint8_t data[8] = {};
    const auto bytes = HexBytes(c.sFrame);
    std::copy(bytes.begin(), bytes.end(), data);
    MURIX_RcvMessage(&ctl, 0x0102, 0x7E7, c.bLen, data);
    EXPECT_EQ(ctl.bRxPending, 1);
    EXPECT_EQ(ctl.wRxHandle, 0x0102);
    EXPECT_EQ(ctl.bRxCmd, c.bCmd);
    EXPECT_EQ(ctl.bRxAnswer, c.bAnswer);
    EXPECT_EQ(ctl.wRxAddr, c.wAddr);
    EXPECT_EQ(ctl.bRxService, c.bService);
    EXPECT_EQ(ToHex({ctl.aRxData, ctl.aRxData + 6}), c.sRxData);
}

// In these frames bit 7 of byte 0 marks a command, bit 6 an answer, and the low 14 bits of bytes
// 0..1 the address. A command writes five bytes of aRxData, starting with its service byte when
// that is 0x80 or above, else with the byte after it. A data frame fills all six. Bytes past the
// length read as zero; length 0 reads everything as zero, and lengths above 8 count as 8.
INSTANTIATE_TEST_SUITE_P(
    Frames, MurixDecode,
    ::testing::Values(
        TDecodeCase{"Command", "86 01 01 00 0C", 5, 1, 0, 0x0601, 1, "00 0C 00 00 00 AA"},
        TDecodeCase{"CommandBelow80KeepsLastByte", "C6 01 05 11 22 33 44 55", 8, 1, 1, 0x0601, 5,
                    "11 22 33 44 55 AA"},
        TDecodeCase{"ShortCommandStoresCode", "86 01 85 11 22 33 44 55", 8, 1, 0, 0x0601, 0x85,
                    "85 11 22 33 44 55"},
        TDecodeCase{"DataRequest", "3F FF 01 02 03 04 05 06", 8, 0, 0, 0x3FFF, 1,
                    "01 02 03 04 05 06"},
        TDecodeCase{"DataAnswer", "46 01 15 99 99", 3, 0, 1, 0x0601, 0x15, "15 00 00 00 00 00"},
        TDecodeCase{"LengthZeroIsDataToAddressZero", "FF FF FF FF FF FF FF FF", 0, 0, 0, 0, 0,
                    "00 00 00 00 00 00"},
        TDecodeCase{"LengthAboveEightCountsAsEight", "86 01 F0 01 02 03 04 05", 12, 1, 0, 0x0601,
                    0xF0, "F0 01 02 03 04 05"}),
    [](const auto& info) { return std::string(info.param.sName); });

// Bytes past the length are zeroed in the caller's own array: with length 3, bytes 3..7 become 0.
TEST(MurixRcvMessage, ZeroesTailOfCallersArray) {
    MURIX_CONTROL ctl{};
    MURIX_Init(&ctl, 0, 0x7E7, nullptr, 0, 0, 0, 0);
    uint8_t data[8] = {0xC6, 0x01, 0x05, 1, 2, 3, 4, 5};
    MURIX_RcvMessage(&ctl, 0, 0x7E7, 3, data);
    EXPECT_EQ(ToHex({data, data + 8}), "C6 01 05 00 00 00 00 00");
}

// 0x7E8 differs from the identifier 0x7E7 given to Init, so the context stays byte for byte
// unchanged.
TEST(MurixRcvMessage, OtherIdentifierOnlyZeroesTail) {
    MURIX_CONTROL ctl{};
    MURIX_Init(&ctl, 0, 0x7E7, nullptr, 0, 0, 0, 0);
    const MURIX_CONTROL before = ctl;
    uint8_t data[8] = {0x86, 0x00, 0x01, 0x00, 0x0C, 9, 9, 9};
    MURIX_RcvMessage(&ctl, 0x0102, 0x7E8, 5, data);
    EXPECT_EQ(std::memcmp(&before, &ctl, sizeof ctl), 0);
    EXPECT_EQ(ToHex({data, data + 8}), "86 00 01 00 0C 00 00 00");
}

// --- MURIX_StepTimer -------------------------------------------------------------------

TEST(MurixStepTimer, CountsDownToZeroAndStays) {
    // Subtracts the elapsed count and stops at zero: 31 - 30 leaves 1, while 30 - 200 and 0 - 5
    // leave 0.
    struct {
        uint16_t wTimer;
        uint8_t bElapsed;
        uint16_t wExpected;
    } const cases[] = {{100, 30, 70}, {3000, 255, 2745}, {31, 30, 1},
                       {30, 30, 0},   {30, 200, 0},      {0, 5, 0}};
    for (const auto& c : cases) {
        MURIX_CONTROL ctl{};
        ctl.wTimer = c.wTimer;
        MURIX_StepTimer(&ctl, c.bElapsed);
        EXPECT_EQ(ctl.wTimer, c.wExpected) << c.wTimer << " - " << int(c.bElapsed);
    }
}

// --- MURIX_Write, MURIX_Read, MURIX_WriteStatus ----------------------------------------

TEST(MurixWrite, AcceptsUpTo256Bytes) {
    TMurixTestBus bus;
    const int node = bus.AddRequester();
    // 257 bytes exceed the limit; the refusal leaves the requester idle.
    EXPECT_EQ(bus.Write(node, kModule, Counting(257)), 0);
    EXPECT_EQ(bus.Ctl(node).bState, 0);
    EXPECT_EQ(bus.Write(node, kModule, Counting(256)), 1);
    const MURIX_CONTROL& ctl = bus.Ctl(node);
    EXPECT_EQ(ctl.bState, 11);
    EXPECT_EQ(ctl.bPhase, 0);
    EXPECT_EQ(ctl.wLength, 256);
    EXPECT_EQ(ctl.wOffset, 0);
    EXPECT_EQ(ctl.wTargetAddr, kModule);
    EXPECT_EQ(ctl.wHandle, TMurixTestBus::HandleOf(node));
    EXPECT_EQ(ctl.aBuffer[255], 0); // 256th byte of 1, 2, ... wraps to 0
    EXPECT_EQ(ctl.aBuffer[254], 255);
    // Write only prepares the transfer in state 11; frames go out from MURIX_Server calls.
    EXPECT_TRUE(bus.Log().empty()) << "the first frame waits for MURIX_Server";
}

TEST(MurixWrite, RefusedUnlessIdleAndChangesNothing) {
    // Every non-idle state tried refuses; the memcmp shows not even bWriteStatus is touched.
    for (uint8_t state : {1, 2, 3, 11, 12, 13, 101}) {
        TMurixTestBus bus;
        const int node = bus.AddRequester();
        bus.Ctl(node).bState = state;
        bus.Ctl(node).bWriteStatus = 2;
        const MURIX_CONTROL before = bus.Ctl(node);
        EXPECT_EQ(bus.Write(node, kModule, Counting(4)), 0) << int(state);
        EXPECT_EQ(std::memcmp(&before, &bus.Ctl(node), sizeof before), 0) << int(state);
    }
}

TEST(MurixWrite, LeavesWriteStatusForTheCallerToClear) {
    TMurixTestBus bus;
    const int node = bus.AddRequester();
    bus.Ctl(node).bWriteStatus = 3;
    ASSERT_EQ(bus.Write(node, kModule, Counting(12)), 1);
    // Write keeps the old status 3; the first Server call changes it to 1.
    EXPECT_EQ(MURIX_WriteStatus(&bus.Ctl(node)), 3);
    bus.Server(node);
    EXPECT_EQ(MURIX_WriteStatus(&bus.Ctl(node)), 1);
}

TEST(MurixWrite, CopiesTheRecordAtOnce) {
    TMurixTestBus bus;
    const int node = bus.AddRequester();
    std::vector<uint8_t> record = Counting(12);
    MURIX_Write(&bus.Ctl(node), 1, kModule, record.data(), 12);
    // The buffer already holds the first record, so the caller may reuse its storage as soon as
    // Write returns.
    record.assign(12, 0xEE);
    EXPECT_EQ(bus.Ctl(node).aBuffer[11], 12);
}

TEST(MurixRead, NothingHeldReturnsNullAndTouchesNothing) {
    MURIX_CONTROL ctl{};
    MURIX_Init(&ctl, kModule, 0x7E7, nullptr, 0, 0, 0, 0);
    uint8_t dest[8] = {};
    uint16_t len = 0xBEEF;
    EXPECT_EQ(MURIX_Read(&ctl, dest, &len), nullptr);
    // No record is held, so len keeps its old value and the state stays idle.
    EXPECT_EQ(len, 0xBEEF);
    EXPECT_EQ(ctl.bState, 0);
}

TEST(MurixRead, HandsOutBufferOrCopy) {
    MURIX_CONTROL ctl{};
    MURIX_Init(&ctl, kModule, 0x7E7, nullptr, 0, 0, 0, 0);
    // State 3 with phase 1 stands for a received record waiting to be read.
    ctl.bState = 3;
    ctl.bPhase = 1;
    ctl.wLength = 3;
    ctl.aBuffer[0] = 7;
    ctl.aBuffer[2] = 9;
    uint16_t len = 0;
    // Without a destination Read returns the context's own buffer and frees the receiver.
    EXPECT_EQ(MURIX_Read(&ctl, nullptr, &len), ctl.aBuffer);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(ctl.bState, 0);
    EXPECT_EQ(ctl.bPhase, 0);

    ctl.bState = 3;
    uint8_t dest[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // With a destination wLength bytes are copied and bytes past it keep their value.
    EXPECT_EQ(MURIX_Read(&ctl, dest, &len), dest);
    EXPECT_EQ(ToHex({dest, dest + 4}), "07 00 09 EE");
}

// --- Frames on the wire ----------------------------------------------------------------

class MurixExchange : public ::testing::Test {
  protected:
    // Members initialise in declaration order, so the bus exists before the requester and the
    // module at kModule with code 0x1234 are added.
    TMurixTestBus bus;
    const int requester = bus.AddRequester();
    const int module = bus.AddModule(kModule, 0x1234);

    // Writes one record to the module and pumps until the write has an outcome.
    uint8_t WriteRecord(const std::vector<uint8_t>& record) {
        // Write does not reset the status, so an earlier outcome is cleared here first.
        bus.Ctl(requester).bWriteStatus = 0;
        if (!bus.Write(requester, kModule, record))
            return 0xFF;
        bus.RunUntil([&] { return bus.Ctl(requester).bState == 0; }, 10000, 20);
        return MURIX_WriteStatus(&bus.Ctl(requester));
    }

    std::vector<uint8_t> ReadRecord() {
        uint8_t dest[MURIX_MAX_RECORD];
        uint16_t len = 0;
        // Reading the held record also frees the module for the next write; nothing held gives an
        // empty vector.
        if (!MURIX_Read(&bus.Ctl(module), dest, &len))
            return {};
        return {dest, dest + len};
    }

    // Renders the log with "> " for the requester's frames and "< " for the module's.
    std::vector<std::string> Wire() const {
        std::vector<std::string> lines;
        for (const auto& frame : bus.Log())
            lines.push_back((frame.nSender == requester ? "> " : "< ") + frame.Hex());
        return lines;
    }
};

TEST_F(MurixExchange, ShortCommandAndDownloadToModule0601ByteForByte) {
    // A two-byte record whose first byte is 0x80 or above goes out as one command frame, padded
    // with zeros to six bytes.
    ASSERT_EQ(WriteRecord({0xF0, 0x01}), 0);
    ASSERT_EQ(bus.Log().size(), 2u);
    EXPECT_EQ(bus.Log()[0].Hex(), "86 01 F0 01 00 00 00 00");
    EXPECT_EQ(bus.Log()[1].Hex(), "C6 01 F0 01 00 00 00 00");
    EXPECT_EQ(ReadRecord(), HexBytes("F0 01 00 00 00 00")) << "a short command holds 6 bytes";

    bus.ClearLog();
    const std::vector<uint8_t> record = HexBytes("10 20 30 40 50 60 01 02 03 04 05 06");
    ASSERT_EQ(WriteRecord(record), 0);
    // Start command with service 1 and length 00 0C, two 6-byte pieces each answered with the low
    // byte of their sum, then end command with service 5; the second piece sums 1 + 2 + ... + 6 =
    // 0x15.
    const std::vector<std::string> expected = {"> 86 01 01 00 0C",
                                               "< C6 01 01 00 0C",
                                               "> 06 01 10 20 30 40 50 60",
                                               "< 46 01 50", // 0x10 + ... + 0x60 = 0x150
                                               "> 06 01 01 02 03 04 05 06",
                                               "< 46 01 15",
                                               "> 86 01 05",
                                               "< C6 01 05"};
    EXPECT_EQ(Wire(), expected);
    for (const auto& frame : bus.Log()) {
        EXPECT_EQ(frame.dwId, 0x7E7u);
        // Requests carry the write's handle, answers the handle their request came in on.
        EXPECT_EQ(frame.wHandle,
                  TMurixTestBus::HandleOf(frame.nSender == requester ? requester : module));
    }
    EXPECT_EQ(ReadRecord(), record);
}

// "Clear" and "End configuration" carry the transfer tag in bytes 2..5, sent
// and echoed as they are; only a two-byte short command record is completed.
TEST_F(MurixExchange, ShortCommandCarriesTheTransferTag) {
    // MURIX_TagShortCommand gets a record with room for a short command and returns its new
    // length; only "F0 02" gains the tag in bytes 2..5, and a first byte below 0x80 is left as a
    // normal write.
    struct Case {
        const char* sRecord;
        uint16_t wTagged; // length after tagging
        const char* sFirstFrame;
    };
    const Case cases[] = {
        {"F0 02", 6, "86 01 F0 02 12 34 56 78"},
        {"F0", 1, "86 01 F0 00 00 00 00 00"},
        {"F0 02 09", 3, "86 01 F0 02 09 00 00 00"},
        {"7F 01", 2, "86 01 01 00 02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sRecord);
        std::vector<uint8_t> record = HexBytes(c.sRecord);
        // Grown to the short command size first so tagging has room to write.
        record.resize(MURIX_SHORT_COMMAND_SIZE, 0);
        const uint16_t len = MURIX_TagShortCommand(
            record.data(), static_cast<uint16_t>(HexBytes(c.sRecord).size()), 0x12345678);
        ASSERT_EQ(len, c.wTagged);
        record.resize(len);
        bus.ClearLog();
        // Cleared so bytes from the previous case cannot show up as padding in the first frame.
        std::memset(bus.Ctl(requester).aBuffer, 0, MURIX_BUFFER_SIZE);
        ASSERT_EQ(WriteRecord(record), 0);
        EXPECT_EQ(bus.Log().at(0).Hex(), c.sFirstFrame);
        const std::vector<uint8_t> held = ReadRecord();
        // The tag is checked only where tagging produced a full short command.
        if (c.wTagged == MURIX_SHORT_COMMAND_SIZE) {
            EXPECT_EQ(MURIX_ShortCommandTag(held.data()), 0x12345678u);
        }
    }
}

TEST_F(MurixExchange, SegmentsIntoSixBytePieces) {
    struct {
        size_t nBytes;
        size_t nPieces;
    } const cases[] = {{1, 1}, {6, 1}, {7, 2}, {12, 2}, {13, 3}, {256, 43}};
    for (const auto& c : cases) {
        bus.ClearLog();
        const auto record = Counting(c.nBytes, 0x01);
        ASSERT_EQ(WriteRecord(record), 0) << c.nBytes;
        size_t pieces = 0;
        // Data pieces are the requester's frames with bit 7 clear; the two others on each side are
        // the start and end commands and their answers.
        for (const auto& frame : bus.SentBy(requester))
            if (!(frame.aData[0] & 0x80))
                ++pieces;
        EXPECT_EQ(pieces, c.nPieces) << c.nBytes;
        EXPECT_EQ(bus.SentBy(requester).size(), c.nPieces + 2) << c.nBytes;
        EXPECT_EQ(bus.SentBy(module).size(), c.nPieces + 2) << c.nBytes;
        EXPECT_EQ(ReadRecord(), record) << c.nBytes;
    }
}

TEST_F(MurixExchange, ShortCommandOnlyForSmallRecordsWithHighFirstByte) {
    struct {
        const char* sRecord;
        const char* sFirstFrame;
    } const cases[] = {
        {"F0 01 02 03 04 05", "86 01 F0 01 02 03 04 05"},
        {"80", "86 01 80 00 00 00 00 00"},
        {"F0 01 02 03 04 05 06", "86 01 01 00 07"},
        {"7F 01", "86 01 01 00 02"},
    };
    for (const auto& c : cases) {
        bus.ClearLog();
        std::memset(bus.Ctl(requester).aBuffer, 0, MURIX_BUFFER_SIZE);
        ASSERT_EQ(WriteRecord(HexBytes(c.sRecord)), 0) << c.sRecord;
        EXPECT_EQ(bus.Log().at(0).Hex(), c.sFirstFrame) << c.sRecord;
        ReadRecord();
    }
}

TEST_F(MurixExchange, EmptyRecordIsNeverTakenForAShortCommand) {
    // Left in aBuffer so the test shows an empty record never reads it as a short command.
    bus.Ctl(requester).aBuffer[0] = 0xF0; // left over from an earlier record
    ASSERT_EQ(WriteRecord({}), 0);
    EXPECT_EQ(bus.Log().at(0).Hex(), "86 01 01 00 00");
    EXPECT_TRUE(ReadRecord().empty());
    // After an empty record the module holds nothing to read and stays idle.
    EXPECT_EQ(bus.Ctl(module).bState, 0);
}

TEST_F(MurixExchange, RecordOf256BytesReadsBackByteForByte) {
    std::vector<uint8_t> record(256);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(i * 37 + 11);
    ASSERT_EQ(WriteRecord(record), 0);
    // State 3 means the module holds a record that has not been read.
    ASSERT_EQ(bus.Ctl(module).bState, 3);
    uint16_t len = 0;
    const uint8_t* held = MURIX_Read(&bus.Ctl(module), nullptr, &len);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(len, 256);
    EXPECT_EQ(std::vector<uint8_t>(held, held + len), record);
    EXPECT_EQ(bus.Ctl(module).bState, 0);
}

TEST_F(MurixExchange, HeldRecordMakesTheNextWriteBusyUntilRead) {
    ASSERT_EQ(WriteRecord(Counting(12)), 0);
    for (int attempt = 0; attempt < 3; ++attempt) {
        bus.ClearLog();
        // While the module holds an unread record it answers the start command with C6 01 04 and
        // the write ends with status 3.
        EXPECT_EQ(WriteRecord(Counting(20)), 3) << attempt;
        EXPECT_EQ(bus.SentBy(module).at(0).Hex(), "C6 01 04") << attempt;
    }
    EXPECT_EQ(ReadRecord(), Counting(12));
    EXPECT_EQ(WriteRecord(Counting(20)), 0);
    EXPECT_EQ(ReadRecord(), Counting(20));
}

// The writer's view of lost answers, with the I/O pump's 20 ms ticks.
TEST_F(MurixExchange, LostAnswersEndTheWriteAfter3000ms) {
    struct {
        const char* sName;
        const char* sDropPrefix; // module answer that is lost
        uint8_t bStatus;
    } const cases[] = {{"start", "C6 01 01", 2}, {"piece", "46 01", 3}, {"end", "C6 01 05", 3}};
    for (const auto& c : cases) {
        TMurixTestBus lossy;
        const int req = lossy.AddRequester();
        lossy.AddModule(kModule);
        const std::string drop = c.sDropPrefix;
        // The filter drops a frame by returning false; rfind at position 0 tests for the prefix.
        lossy.SetWireFilter([&](const TBusFrame& f) { return f.Hex().rfind(drop, 0) != 0; });
        ASSERT_EQ(lossy.Write(req, kModule, Counting(12)), 1);
        lossy.RunUntil([&] { return lossy.Ctl(req).bState == 0; }, 10000, 20);
        EXPECT_EQ(MURIX_WriteStatus(&lossy.Ctl(req)), c.bStatus) << c.sName;
        const auto sent = lossy.SentBy(req);
        // The write ends 3000 ms after the requester's last frame.
        EXPECT_EQ(lossy.Now() - sent.back().nTime, 3000u) << c.sName;
    }
}

// A record whose end was not confirmed is written again and arrives.
TEST_F(MurixExchange, UnconfirmedEndIsRecoveredByWritingAgain) {
    bool dropEnd = true;
    // Only the module's answer to the end command is dropped, so the requester sees no
    // confirmation.
    bus.SetWireFilter([&](const TBusFrame& f) { return !(dropEnd && f.Hex() == "C6 01 05"); });
    ASSERT_EQ(WriteRecord(Counting(12)), 3);
    EXPECT_EQ(ReadRecord(), Counting(12)) << "the module did get the record";
    dropEnd = false;
    EXPECT_EQ(WriteRecord(Counting(12)), 0);
    EXPECT_EQ(ReadRecord(), Counting(12));
}

// A receiver whose writer falls silent drops the partial record and is free again.
TEST_F(MurixExchange, SilentWriterFreesTheReceiver) {
    int pieces = 0;
    bus.SetWireFilter([&](const TBusFrame& f) {
        // Passes the module's frames, every command frame and only the first data piece.
        return f.nSender != requester || (f.aData[0] & 0x80) || ++pieces <= 1;
    });
    ASSERT_EQ(WriteRecord(Counting(20)), 3);
    EXPECT_EQ(bus.Ctl(module).bState, 0);
    // After the writer falls silent the module drops the partial record, returns to idle and sends
    // C6 01 03.
    EXPECT_EQ(bus.SentBy(module).back().Hex(), "C6 01 03");
    // nullptr removes the filter, so the next write runs normally.
    bus.SetWireFilter(nullptr);
    EXPECT_EQ(WriteRecord(Counting(20)), 0);
    EXPECT_EQ(ReadRecord(), Counting(20));
}

} // namespace
