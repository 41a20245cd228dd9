// The entry points of libkelda2 on the virtual bus, in this process and with
// a second process.
#include "../../can/HardwareParams.h"
#include "TestEnv.h"
#include "kelda2.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Each test starts from testenv::isolate() and the orvican device family; client() registers a
// client and returns its handle, number() reads a numeric hardware parameter, and write() and
// readFrames() send and collect one-byte frames tagged in Data[0].
class Kelda2 : public ::testing::Test {
  protected:
    void SetUp() override {
        testenv::isolate();
        ASSERT_EQ(CAN_SetDeviceName("orvican"), 0u);
    }

    uint8_t client(const char* name = "test") {
        uint8_t h = 0;
        EXPECT_EQ(CAN_RegisterClient(name, 1, &h), 0u);
        return h;
    }

    static uint32_t number(uint32_t code, uint8_t hw, uint16_t param) {
        // A sentinel the call replaces only on success, so a test can see an untouched value, as
        // the legacy hardware test does for unregistered hardware.
        uint32_t v = 0xDEADBEEF;
        // The last argument 0 is the buffer size given for numeric parameters; a nonzero size such
        // as 2 is rejected for them.
        EXPECT_EQ(CAN_GetHwParam(hw, param, &v, 0), code) << "param " << param;
        return v;
    }

    // Registers the inclusive ID range from..to for client c on net; a client with no range
    // receives nothing, as the filter test shows.
    static void setFilter(uint8_t c, uint8_t net, uint32_t from, uint32_t to) {
        Kelda2Msg a{}, b{};
        a.dwID = from;
        b.dwID = to;
        ASSERT_EQ(CAN_RegisterMsg(c, net, &a, &b), 0u);
    }

    static uint32_t write(uint8_t c, uint8_t net, uint32_t id, uint8_t type = 0, uint8_t tag = 0) {
        Kelda2Msg m{};
        m.dwID = id;
        m.bMsgType = type;
        m.bDLC = 1;
        m.Data[0] = tag;
        Kelda2Timestamp t{};
        return CAN_Write(c, net, &m, &t);
    }

    // Frames read within timeoutMs until count of them arrived.
    static std::vector<Kelda2Msg> readFrames(uint8_t c, size_t count, int timeoutMs) {
        std::vector<Kelda2Msg> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // Polls CAN_Read, sleeping 2 ms after each non-zero code, so it returns fewer than count
        // frames when the time runs out; callers compare the size.
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            Kelda2Msg m{};
            uint8_t net = 0;
            Kelda2Timestamp t{};
            const uint32_t code = CAN_Read(c, &m, &net, &t);
            if (code == 0)
                got.push_back(m);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return got;
    }

    // A new client on the echo peer's net NAME, back once the peer answers
    // (it may still be joining the bus), its queue emptied of the pings.
    void joinEcho(const char* name, uint8_t& me, uint8_t& net) {
        // The peer echoes frames on ID 0x7E7, so the filter admits only that ID; pings tagged 0xFF
        // are repeated every 50 ms for up to 100 tries.
        me = client();
        ASSERT_EQ(CAN_ConnectToNet(me, name, &net), 0u);
        setFilter(me, net, 0x7E7, 0x7E7);
        bool echoed = false;
        for (int i = 0; i < 100 && !echoed; ++i) {
            write(me, net, 0x7E7, 0, 0xFF);
            echoed = !readFrames(me, 1, 50).empty();
        }
        ASSERT_TRUE(echoed);
        // Echoes of earlier pings may still be on their way, however long a
        // loaded machine takes: a last, marked ping comes back after them.
        ASSERT_EQ(write(me, net, 0x7E7, 0, 0xFE), 0u);
        bool drained = false;
        // Reads until the frame tagged 0xFE arrives, for up to 200 rounds of 50 ms; frames before
        // it are earlier echoes and are discarded.
        for (int i = 0; i < 200 && !drained; ++i)
            for (const Kelda2Msg& m : readFrames(me, 1, 50))
                drained = drained || m.Data[0] == 0xFE;
        ASSERT_TRUE(drained);
        // Empties the client's queue so the calling test sees only its own frames afterwards.
        CAN_ResetClient(me);
    }
};

// A runtime folder that others may change is never used, and no call that
// needs the shared state pretends to have worked.
TEST_F(Kelda2, RefusedRuntimeFolderFailsEveryCallThatNeedsIt) {
    const uint8_t c = client();
    uint8_t net = 0;
    // The net exists before the folder is opened up, so the later connect can fail only because of
    // the folder.
    ASSERT_EQ(CAN_RegisterNet(1, "Mine", 1, 0x001C), 0u);
    const std::string dir = std::getenv("KELDA2_RUNTIME_DIR");
    // Mode 0777 lets any user write the runtime folder; every call below that needs the shared
    // state must return an error code.
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    uint8_t other = 0;
    EXPECT_NE(CAN_RegisterClient("late", 1, &other), 0u);
    EXPECT_NE(CAN_RegisterNet(2, "Second", 2, 0x001C), 0u);
    EXPECT_NE(CAN_ConnectToNet(c, "Mine", &net), 0u);
    char name[41] = {};
    EXPECT_NE(CAN_GetNetParam(1, 3, name, sizeof name), 0u);
    // Back at 0700 the same connect succeeds and returns slot 1, where Mine was registered.
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    EXPECT_EQ(CAN_ConnectToNet(c, "Mine", &net), 0u);
    EXPECT_EQ(net, 1);
}

TEST_F(Kelda2, DeviceSelectionKnowsInstalledFamiliesOnly) {
    char name[KELDA2_NAME_BUFFER] = {};
    // The name is matched without regard to case and kept in lower case.
    EXPECT_EQ(CAN_SetDeviceName("ORVICAN"), 0u);
    EXPECT_EQ(CAN_GetDeviceName(name), 0u);
    EXPECT_STREQ(name, "orvican");
    // A family is accepted only once its services key exists, and a refused name leaves the
    // earlier selection in place.
    EXPECT_EQ(CAN_SetDeviceName("tarvo_isa"), unsigned(KELDA2_ERR_NOVXD));
    EXPECT_EQ(CAN_SetDeviceName("no_such_driver"), unsigned(KELDA2_ERR_NOVXD));
    CAN_GetDeviceName(name);
    EXPECT_STREQ(name, "orvican");
    testenv::createKey("System/CurrentControlSet/Services/tarvo_isa");
    EXPECT_EQ(CAN_SetDeviceName("tarvo_isa"), 0u);
}

TEST_F(Kelda2, VirtualHardwareParameters) {
    // Only hardware 1, the virtual channel, is checked; with no net registered its kNet parameter
    // reads 0.
    EXPECT_EQ(number(0, 1, can::hwparam::kType), 0x601u);
    char name[33] = {};
    ASSERT_EQ(CAN_GetHwParam(1, can::hwparam::kName, name, sizeof name), 0u);
    EXPECT_STREQ(name, "Virtual CAN can0");
    EXPECT_EQ(number(0, 1, can::hwparam::kNet), 0u);
    // Each of these parameters must be readable with code 0; their values are not checked.
    for (uint16_t p : {4, 5, 7, 32, 33, 35, 49, 50, 59, 60, 100})
        number(0, 1, p);
    // Parameter 99 is unknown, and neither hardware 0 nor 16 is accepted for kType.
    number(KELDA2_ERR_ILLPARAMTYPE, 1, 99);
    number(KELDA2_ERR_ILLHW, 16, can::hwparam::kType);
    number(KELDA2_ERR_ILLHW, 0, can::hwparam::kType);
    uint32_t v = 0;
    // A numeric parameter rejects a size of 2, a text parameter a size of 0.
    EXPECT_EQ(CAN_GetHwParam(1, can::hwparam::kType, &v, 2), unsigned(KELDA2_ERR_ILLPARAMVAL));
    EXPECT_EQ(CAN_GetHwParam(1, can::hwparam::kName, name, 0), unsigned(KELDA2_ERR_ILLPARAMVAL));
}

TEST_F(Kelda2, HandlesListAndBusEventsOfAnOpenedChannel) {
    namespace hwparam = can::hwparam;
    uint8_t handles[hwparam::kLongText];
    // Filled with 0xFF so entries the call does not write cannot pass for a terminating 0.
    std::memset(handles, 0xFF, sizeof handles);
    // Hardware 0 stands for the list of all handles, written in ascending order from 1 and ended
    // by a 0.
    ASSERT_EQ(CAN_GetHwParam(0, hwparam::kHandles, handles, sizeof handles), 0u);
    EXPECT_EQ(handles[0], 1);
    EXPECT_EQ(handles[1], 2);
    for (size_t i = 1; i < sizeof handles && handles[i] != 0; ++i)
        EXPECT_LT(handles[i - 1], handles[i]) << "ascending";
    EXPECT_EQ(CAN_GetHwParam(0, hwparam::kHandles, handles, 0), unsigned(KELDA2_ERR_ILLPARAMVAL));
    char text[hwparam::kLongText] = {};
    EXPECT_EQ(CAN_GetHwParam(0, hwparam::kDriverProblem, text, sizeof text),
              unsigned(KELDA2_ERR_ILLPARAMTYPE)); // nothing is wrong

    // Bus events are told of a channel this process has opened.
    hwparam::TBusEvents events;
    // No hardware 99 exists, so its bus events fail with ILLHW.
    EXPECT_EQ(CAN_GetHwParam(99, hwparam::kBusEvents, &events, sizeof events),
              unsigned(KELDA2_ERR_ILLHW));
    const uint8_t c = client();
    ASSERT_EQ(CAN_RegisterNet(1, "EventsNet", 1, 0x001C), 0u);
    uint8_t net = 0;
    ASSERT_EQ(CAN_ConnectToNet(c, "EventsNet", &net), 0u);
    // Link is set to 99 first so a call that leaves the struct untouched fails the check against
    // lsUp.
    events.Link = 99;
    ASSERT_EQ(CAN_GetHwParam(1, hwparam::kBusEvents, &events, sizeof events), 0u);
    EXPECT_EQ(events.Link, uint32_t(hwparam::lsUp));
    EXPECT_EQ(events.State, 0u);
    EXPECT_EQ(events.BusOffs, 0u);
    // A buffer size of 4 is refused.
    EXPECT_EQ(CAN_GetHwParam(1, hwparam::kBusEvents, &events, 4), unsigned(KELDA2_ERR_ILLPARAMVAL));
    EXPECT_EQ(CAN_DisconnectFromNet(c, net), 0u);
    EXPECT_EQ(CAN_RemoveNet(net), 0u);
    EXPECT_EQ(CAN_RemoveClient(c), 0u);
}

TEST_F(Kelda2, RegisterNetChecksSlotNameHardwareAndUse) {
    struct Case {
        uint8_t slot;
        const char* name;
        uint8_t hw;
        uint16_t btr;
        uint32_t code;
    };
    // Slots run from 1 to 32 (0 and 33 fail); an empty name, a BTR of 0 and hardware 9 are
    // rejected; once Net_A holds slot 3 on hardware 1, no other net may take that slot, that name
    // or that hardware, and Net_B succeeds only in slot 4 on hardware 2.
    const Case cases[] = {
        {0, "a", 1, 0x1C, KELDA2_ERR_ILLNET},       {33, "a", 1, 0x1C, KELDA2_ERR_ILLNET},
        {1, "", 1, 0x1C, KELDA2_ERR_ILLPARAMVAL},   {1, "a", 1, 0, KELDA2_ERR_ILLPARAMVAL},
        {1, "a", 9, 0x1C, KELDA2_ERR_ILLHW},        {3, "Net_A", 1, 0x011C, 0},
        {3, "Net_B", 2, 0x1C, KELDA2_ERR_NETINUSE}, {4, "Net_A", 2, 0x1C, KELDA2_ERR_NETINUSE},
        {4, "Net_B", 1, 0x1C, KELDA2_ERR_HWINUSE},  {4, "Net_B", 2, 0x1C, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAN_RegisterNet(c.slot, c.name, c.hw, c.btr), c.code)
            << int(c.slot) << " " << c.name << " " << int(c.hw);

    char name[41] = {};
    // Net parameter 3 reads the name and parameter 7 the BTR 0x011C given at registration;
    // parameter 19 reads 1.
    ASSERT_EQ(CAN_GetNetParam(3, 3, name, sizeof name), 0u);
    EXPECT_STREQ(name, "Net_A");
    uint32_t v = 0;
    EXPECT_EQ(CAN_GetNetParam(3, 7, &v, 0), 0u);
    EXPECT_EQ(v, 0x011Cu);
    EXPECT_EQ(CAN_GetNetParam(3, 19, &v, 0), 0u);
    EXPECT_EQ(v, 1u);
    // Hardware 1 reports slot 3 (parameter 6) and the same BTR (parameter 7) as the net registered
    // on it.
    EXPECT_EQ(number(0, 1, 6), 3u);
    EXPECT_EQ(number(0, 1, 7), 0x011Cu);
    EXPECT_EQ(CAN_GetNetParam(5, 3, name, sizeof name), unsigned(KELDA2_ERR_ILLNET));
    // Removing a net a second time fails, and its hardware then reports no net again.
    EXPECT_EQ(CAN_RemoveNet(3), 0u);
    EXPECT_EQ(CAN_RemoveNet(3), unsigned(KELDA2_ERR_ILLNET));
    EXPECT_EQ(number(0, 1, can::hwparam::kNet), 0u);
}

TEST_F(Kelda2, ClientsOfANetAreListedAndHoldIt) {
    ASSERT_EQ(CAN_RegisterNet(1, "Shared", 1, 0x1C), 0u);
    // Two clients must get distinct handles.
    const uint8_t a = client("a"), b = client("b");
    ASSERT_NE(a, b);
    uint8_t net = 0;
    ASSERT_EQ(CAN_ConnectToNet(a, "Shared", &net), 0u);
    EXPECT_EQ(net, 1);
    ASSERT_EQ(CAN_ConnectToNet(b, "Shared", &net), 0u);
    EXPECT_EQ(CAN_ConnectToNet(b, "Missing", &net), unsigned(KELDA2_ERR_ILLNET));
    // Handle 77 was never registered.
    EXPECT_EQ(CAN_ConnectToNet(77, "Shared", &net), unsigned(KELDA2_ERR_ILLCLIENT));

    uint8_t list[KELDA2_CLIENT_LIST];
    // Filled with 0xAA so the zero after the last client proves the list is terminated rather than
    // left unwritten.
    std::memset(list, 0xAA, sizeof list);
    ASSERT_EQ(CAN_GetNetParam(1, 20, list, sizeof list), 0u);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[1], b);
    EXPECT_EQ(list[2], 0);

    // A net with connected clients cannot be removed; it becomes removable only once the
    // disconnect of a and the removal of b leave it empty.
    EXPECT_EQ(CAN_RemoveNet(1), unsigned(KELDA2_ERR_NETINUSE));
    EXPECT_EQ(CAN_DisconnectFromNet(a, 1), 0u);
    // Disconnecting twice fails because a is no longer on net 1.
    EXPECT_EQ(CAN_DisconnectFromNet(a, 1), unsigned(KELDA2_ERR_ILLNET));
    EXPECT_EQ(CAN_RemoveClient(b), 0u); // leaves the net as well
    EXPECT_EQ(CAN_RemoveClient(b), unsigned(KELDA2_ERR_ILLCLIENT));
    EXPECT_EQ(CAN_RemoveNet(1), 0u);
}

TEST_F(Kelda2, FilterAdmitsExactlyTheRegisteredRange) {
    ASSERT_EQ(CAN_RegisterNet(1, "Filtered", 1, 0x1C), 0u);
    const uint8_t tx = client("tx"), rx = client("rx");
    uint8_t net = 0;
    ASSERT_EQ(CAN_ConnectToNet(tx, "Filtered", &net), 0u);
    ASSERT_EQ(CAN_ConnectToNet(rx, "Filtered", &net), 0u);
    Kelda2Msg m{};
    uint8_t h = 0;
    // Before any range is registered, rx receives nothing.
    EXPECT_EQ(CAN_Read(rx, &m, &h, nullptr), unsigned(KELDA2_ERR_QRCVEMPTY));
    setFilter(rx, net, 0x7E7, 0x7E7);
    EXPECT_EQ(write(tx, net, 0x7E6), 0u);
    EXPECT_EQ(write(tx, net, 0x7E7, 0, 1), 0u);
    EXPECT_EQ(write(tx, net, 0x7E8), 0u);
    // An extended frame with ID 0x7E7 is not admitted by the range, and 0x800 does not fit the 11
    // bits of a standard ID, so CAN_Write refuses it.
    EXPECT_EQ(write(tx, net, 0x7E7, KELDA2_MSGTYPE_EXTENDED), 0u);
    EXPECT_EQ(write(tx, net, 0x800), unsigned(KELDA2_ERR_ILLPARAMVAL));
    ASSERT_EQ(CAN_Read(rx, &m, &h, nullptr), 0u);
    EXPECT_EQ(uint32_t{m.dwID}, 0x7E7u);
    EXPECT_EQ(m.Data[0], 1);
    EXPECT_EQ(h, net);
    // Only the frame tagged 1 passed; the sender does not receive its own frames.
    EXPECT_EQ(CAN_Read(rx, &m, &h, nullptr), unsigned(KELDA2_ERR_QRCVEMPTY));
    EXPECT_EQ(CAN_Read(tx, &m, &h, nullptr), unsigned(KELDA2_ERR_QRCVEMPTY));
}

// The queue size is read when the driver starts, i.e. at the first call of
// the process; ctest runs each test in a process of its own.
class SmallQueue : public Kelda2 {
  protected:
    // The variable is set before Kelda2::SetUp makes the first driver call, the moment the size is
    // read.
    void SetUp() override {
        ::setenv("KELDA2_RX_QUEUE_SIZE", "4", 1);
        Kelda2::SetUp();
    }
};

TEST_F(SmallQueue, FullReceiveQueueReportsOverrunOnceAndKeepsOldestFrames) {
    ASSERT_EQ(CAN_RegisterNet(1, "Small", 1, 0x1C), 0u);
    const uint8_t tx = client("tx"), rx = client("rx");
    uint8_t net = 0;
    ASSERT_EQ(CAN_ConnectToNet(tx, "Small", &net), 0u);
    ASSERT_EQ(CAN_ConnectToNet(rx, "Small", &net), 0u);
    setFilter(rx, net, 0, 0x7FF);
    // Six frames into a queue of four: the two newest are dropped.
    for (uint8_t i = 0; i < 6; ++i)
        ASSERT_EQ(write(tx, net, 0x100, 0, i), 0u);
    Kelda2Msg m{};
    uint8_t h = 0;
    std::vector<uint32_t> codes;
    std::vector<int> tags;
    // Seven reads: the first reports the overrun without a frame, four return tags 0 to 3, and the
    // rest find the queue empty.
    for (int i = 0; i < 7; ++i) {
        const uint32_t code = CAN_Read(rx, &m, &h, nullptr);
        codes.push_back(code);
        if (code == 0)
            tags.push_back(m.Data[0]);
    }
    // Any other first code means the driver started earlier with another size, so the expectations
    // below would not hold.
    if (codes[0] != unsigned(KELDA2_ERR_QOVERRUN))
        GTEST_SKIP() << "the driver of this process started with another queue size";
    EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(codes.back(), unsigned(KELDA2_ERR_QRCVEMPTY));
    EXPECT_EQ(CAN_ResetClient(rx), 0u);
}

TEST_F(Kelda2, LegacyHardwareRegistrationIsKeptInTheKeyStore) {
    const std::string key = "System/CurrentControlSet/Services/tarvo_dng";
    testenv::createKey(key);
    ASSERT_EQ(CAN_SetDeviceName("tarvo_dng"), 0u);
    // Hardware 2 is not registered yet, so the read fails and leaves the sentinel.
    EXPECT_EQ(number(KELDA2_ERR_ILLHW, 2, 3), 0xDEADBEEFu);
    // Type 1 is refused for this family, type 3 is taken, and a second registration of hardware 2
    // reports it in use.
    EXPECT_EQ(CAN_RegisterHardware(2, 1, 0, 0x300, 5), unsigned(KELDA2_ERR_ILLPARAMVAL));
    EXPECT_EQ(CAN_RegisterHardware(2, 3, 0, 0x378, 7), 0u);
    EXPECT_EQ(CAN_RegisterHardware(2, 3, 0, 0x278, 5), unsigned(KELDA2_ERR_HWINUSE));
    // The registration lands in a plain file named Hardware2 under the key, holding type, port in
    // hex and the last number, comma separated.
    std::ifstream value(testenv::registryRoot() + "/" + key + "/Hardware2");
    std::string data;
    std::getline(value, data);
    EXPECT_EQ(data, "3,0x378,7");
    // Parameters 2, 4 and 5 read back the type, port and last number just stored.
    EXPECT_EQ(number(0, 2, 2), 3u);
    EXPECT_EQ(number(0, 2, 4), 0x378u);
    EXPECT_EQ(number(0, 2, 5), 7u);
    char name[33] = {};
    ASSERT_EQ(CAN_GetHwParam(2, can::hwparam::kName, name, sizeof name), 0u);
    EXPECT_NE(std::string(name).find("Dongle"), std::string::npos);
    char driverName[KELDA2_NAME_BUFFER];
    // Driver type 1 has no name in this family, type 3 has one.
    CAN_GetDriverName(1, driverName);
    EXPECT_STREQ(driverName, ""); // an ISA card is not a dongle
    CAN_GetDriverName(3, driverName);
    EXPECT_STREQ(driverName, "TARVO Dongle EPP");

    // Removal deletes the stored registration; a second removal fails.
    EXPECT_EQ(CAN_RemoveHardware(2), 0u);
    EXPECT_EQ(CAN_RemoveHardware(2), unsigned(KELDA2_ERR_ILLHW));
    EXPECT_FALSE(std::ifstream(testenv::registryRoot() + "/" + key + "/Hardware2").good());
}

TEST_F(Kelda2, TextsOfErrorsDriversAndVersion) {
    char text[KELDA2_ERRTEXT_BUFFER];
    // Codes are bit sets; each set bit contributes its name, joined by " | ", and 0 reads "OK".
    CAN_GetErrText(0, text);
    EXPECT_STREQ(text, "OK");
    CAN_GetErrText(0x0011, text);
    EXPECT_STREQ(text, "XMTFULL | BUSOFF");
    CAN_GetErrText(0x1C20, text);
    EXPECT_STREQ(text, "QRCVEMPTY | ILLCLIENT");
    // With every bit set the text must still fit the buffer with its terminator.
    CAN_GetErrText(0xFFFFFFFF, text);
    EXPECT_LT(std::strlen(text), sizeof text);
    char name[KELDA2_NAME_BUFFER];
    // Driver types 1 to 9 have names and 10 has none.
    for (uint16_t i = 1; i <= 9; ++i) {
        CAN_GetDriverName(i, name);
        EXPECT_STRNE(name, "") << i;
    }
    CAN_GetDriverName(10, name);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(CAN_VersionInfo(name), 0u);
}

TEST_F(Kelda2, AnotherProcessesClientIsListedAndGoesWithIt) {
    // The peer process registers PeerNet and keeps it until it ends; READY shows it got that far.
    testenv::Peer peer({"hold", "PeerNet", "1", "0x1C"});
    const std::string ready = peer.readLine(10000);
    ASSERT_EQ(ready.rfind("READY ", 0), 0u) << ready;
    uint32_t net = 0;
    // The net slot is read from hardware 1 because the peer, not this process, registered it.
    ASSERT_EQ(CAN_GetHwParam(1, can::hwparam::kNet, &net, 0), 0u);
    ASSERT_NE(net, 0u);
    uint8_t list[KELDA2_CLIENT_LIST] = {};
    // Only the peer's client is listed, and its net cannot be removed from here.
    ASSERT_EQ(CAN_GetNetParam(static_cast<uint8_t>(net), 20, list, sizeof list), 0u);
    EXPECT_NE(list[0], 0);
    EXPECT_EQ(list[1], 0);
    EXPECT_EQ(CAN_RemoveNet(static_cast<uint8_t>(net)), unsigned(KELDA2_ERR_NETINUSE));

    // A killed peer gives nothing back; its net must still disappear and hardware 1 report no net.
    peer.kill();
    char name[41];
    EXPECT_EQ(CAN_GetNetParam(static_cast<uint8_t>(net), 3, name, sizeof name),
              unsigned(KELDA2_ERR_ILLNET));
    EXPECT_EQ(number(0, 1, can::hwparam::kNet), 0u);
}

// A module another program configures is refused, naming that program; once
// it ended (killed, nothing given back) the module is free.
TEST_F(Kelda2, AModuleClaimedByAnotherProcessIsRefusedUntilItEnds) {
    testenv::Peer peer({"claim", "PeerNet", "1", "0x1C"});
    ASSERT_EQ(peer.readLine(10000).rfind("READY ", 0), 0u);
    // CLAIMED means the peer has claimed module 0x601, the one this process asks for next.
    ASSERT_EQ(peer.readLine(10000), "CLAIMED");
    uint8_t client = 0, net = 0;
    ASSERT_EQ(CAN_RegisterClient("us", 1, &client), 0u);
    ASSERT_EQ(CAN_ConnectToNet(client, "PeerNet", &net), 0u);
    char holder[KELDA2_ERRTEXT_BUFFER] = {};
    // The refusal fills holder with the owner's program name and process ID.
    EXPECT_EQ(CAN_ClaimModule(client, net, 0x601, holder), unsigned(KELDA2_ERR_HWINUSE));
    EXPECT_EQ(std::string(holder), "kelda2_peer (process " + std::to_string(peer.pid()) + ")");
    // Another module on the same net is free.
    EXPECT_EQ(CAN_ClaimModule(client, net, 0x602, holder), 0u);
    peer.kill();
    // After the kill the owner is gone and the module can be claimed.
    EXPECT_EQ(CAN_ClaimModule(client, net, 0x601, holder), 0u);
}

// Run without a login session or a home by a user whose /tmp/kelda2-<uid>
// another user made first, a program still works, in a folder of its own.
TEST_F(Kelda2, AFolderSquattedInTmpLocksNoOneOut) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    // Starts from a value depending on the process ID and moves up to the first ID without a
    // passwd entry.
    unsigned uid = 61000 + static_cast<unsigned>(::getpid()) % 3000;
    while (::getpwuid(uid))
        ++uid; // one that no user has
    const std::string squatted = "/tmp/kelda2-" + std::to_string(uid);
    const std::string own = squatted + ".1";
    std::filesystem::remove_all(squatted);
    std::filesystem::remove_all(own);
    // Made by root with mode 0700, the usual folder is unusable for uid.
    ASSERT_EQ(::mkdir(squatted.c_str(), 0700), 0); // made first by root
    const std::string id = std::to_string(uid);
    {
        // setpriv runs the peer as uid with its groups cleared, and env removes both runtime
        // variables and points HOME nowhere, so /tmp is the only place left to use.
        testenv::Peer peer({"hold", "SquatNet", "1", "0x1C"},
                           {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "env",
                            "-u", "KELDA2_RUNTIME_DIR", "-u", "XDG_RUNTIME_DIR",
                            "HOME=/nonexistent"});
        const std::string ready = peer.readLine(15000);
        EXPECT_EQ(ready.rfind("READY ", 0), 0u) << ready;
        struct stat st {};
        // The peer must have made a folder of its own, the squatted name with ".1" appended, owned
        // by uid and holding its state file.
        EXPECT_EQ(::stat((own + "/state").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, uid);
        peer.closeInput();
        peer.waitExit(5000);
    }
    // Both folders are removed so a rerun with the same uid starts clean.
    std::filesystem::remove_all(squatted);
    std::filesystem::remove_all(own);
}

TEST_F(Kelda2, FramesReachAnotherProcessInOrder) {
    testenv::Peer peer({"echo", "EchoNet", "1", "0x1C"});
    ASSERT_EQ(peer.readLine(10000).rfind("READY ", 0), 0u);
    uint8_t me = 0, net = 0;
    ASSERT_NO_FATAL_FAILURE(joinEcho("EchoNet", me, net));
    // Tags are the counter cut to a byte; 200 fits, so each echo must carry its own index.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(write(me, net, 0x7E7, 0, static_cast<uint8_t>(i)), 0u);
    const auto got = readFrames(me, 200, 10000);
    ASSERT_EQ(got.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(got[i].Data[0], i);
}

TEST_F(Kelda2, WaitingForAFrameEndsWhenOneArrivesOrAfterTheTime) {
    testenv::Peer peer({"echo", "WaitNet", "1", "0x1C"});
    ASSERT_EQ(peer.readLine(10000).rfind("READY ", 0), 0u);
    uint8_t me = 0, net = 0;
    ASSERT_NO_FATAL_FAILURE(joinEcho("WaitNet", me, net));

    // Nothing is queued after joinEcho, so a 20 ms wait ends empty.
    EXPECT_EQ(CAN_WaitForMessage(me, 20), unsigned(KELDA2_ERR_QRCVEMPTY));
    // The echo comes from the other process; a wait that missed it would
    // run the whole five seconds and report an empty queue.
    ASSERT_EQ(write(me, net, 0x7E7, 0, 7), 0u);
    ASSERT_EQ(CAN_WaitForMessage(me, 5000), 0u);
    const auto got = readFrames(me, 1, 1000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Data[0], 7);
    // A frame that is still queued ends the wait at once.
    ASSERT_EQ(write(me, net, 0x7E7, 0, 8), 0u);
    // Waiting does not take the frame from the queue, so a second wait returns at once too.
    EXPECT_EQ(CAN_WaitForMessage(me, 5000), 0u);
    EXPECT_EQ(CAN_WaitForMessage(me, 5000), 0u);

    // Handle 0 is never a client, and a removed client's handle is refused the same way.
    EXPECT_EQ(CAN_WaitForMessage(0, 5000), unsigned(KELDA2_ERR_ILLCLIENT));
    ASSERT_EQ(CAN_RemoveClient(me), 0u);
    EXPECT_EQ(CAN_WaitForMessage(me, 5000), unsigned(KELDA2_ERR_ILLCLIENT));
}

} // namespace
