// Bit timing, sysfs classification, the shared state file and the key store.
#include "BusTiming.h"
#include "KeyStore.h"
#include "MachineClaims.h"
#include "ModuleWriters.h"
#include "SharedState.h"
#include "SharedStateProc.h"
#include "SocketCanLink.h"
#include "SysfsInterface.h"
#include "kelda2.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the six X's inside t's own buffer and creates the folder there, which is why t
// is a mutable string passed through t.data(). For example, "kelda2-sysfs-XXXXXX" becomes
// "kelda2-sysfs-" followed by six generated characters.
fs::path tempDir(const char* what) {
    std::string t =
        (fs::temp_directory_path() / (std::string("kelda2-") + what + "-XXXXXX")).string();
    return fs::path(::mkdtemp(t.data()));
}

// Each table row pairs a code with the exact integer bitrate and sample point that timingOfCode
// must report. A failure is labelled with the code in hex.
TEST(BusTiming, CodesBecomeBitRateAndSamplePoint) {
    struct Case {
        uint16_t code;
        uint32_t bitrate;
        uint32_t samplePoint;
    };
    // The expected values are compared exactly, so non-round rates such as 95238 and 83333 must
    // come out digit for digit.
    const Case cases[] = {
        {0x0014, 1000000, 750}, {0x0016, 800000, 800}, {0x001C, 500000, 875}, {0x011C, 250000, 875},
        {0x031C, 125000, 875},  {0x432F, 100000, 850}, {0xC34E, 95238, 762},  {0x4B14, 83333, 750},
        {0x472F, 50000, 850},   {0x7F7F, 5000, 680},
    };
    for (const auto& c : cases) {
        const auto t = driver::timingOfCode(c.code);
        EXPECT_EQ(t.bitrate, c.bitrate) << std::hex << c.code;
        EXPECT_EQ(t.samplePoint, c.samplePoint) << std::hex << c.code;
    }
}

// Round trip: for each listed code, the rate it yields must lead nearestCode back to that same
// code. So wherever several codes give one rate, these listed ones are the ones nearestCode must
// pick.
TEST(BusTiming, NearestCodePrefersStandardCodes) {
    for (uint16_t code : {0x0014, 0x0016, 0x001C, 0x011C, 0x031C, 0x432F, 0xC34E, 0x4B14, 0x472F,
                          0x1414, 0x1D14, 0x532F, 0x672F, 0x7F7F})
        EXPECT_EQ(driver::nearestCode(driver::timingOfCode(code).bitrate), code)
            << std::hex << code;
    // 123 kbit/s has no standard code: the nearest possible rate wins.
    const auto odd = driver::timingOfCode(driver::nearestCode(123000));
    // The tolerance accepts any rate from 121501 to 124499.
    EXPECT_LT(std::abs(static_cast<int>(odd.bitrate) - 123000), 1500);
    // A requested rate of 0 maps to code 0.
    EXPECT_EQ(driver::nearestCode(0), 0);
}

// Builds a fake sysfs tree under a fresh temporary root. It has root/class/net/<name> entries with
// type, flags and dev_port files, and an optional device link into root/devices. Each device
// folder has a subsystem link to root/bus/<bus>. Nothing under root/bus is ever created, so those
// links dangle and only their target path carries the bus name.
class Sysfs : public ::testing::Test {
  protected:
    // Each test gets its own root, so entries from one test never reach another.
    void SetUp() override { root = tempDir("sysfs"); }
    void TearDown() override { fs::remove_all(root); }

    // A net interface entry; device is a path below root/devices or "".
    void iface(const std::string& name, int type, const std::string& device,
               const std::string& flags = "0x1") {
        // The interface entry is built the way the readers expect to find it: type, flags and
        // dev_port files, plus a device link when one is given.
        const fs::path dir = root / "class/net" / name;
        fs::create_directories(dir);
        write(dir / "type", std::to_string(type));
        // In the tests, flags "0x1" leads to up == true and "0x0" leads to up == false.
        write(dir / "flags", flags);
        write(dir / "dev_port", "1");
        // An empty device leaves no device link, as for the vcan entries that have no hardware
        // behind them.
        if (!device.empty())
            fs::create_directory_symlink(root / "devices" / device, dir / "device");
    }
    // A device directory belonging to a bus.
    fs::path device(const std::string& path, const std::string& bus) {
        const fs::path dir = root / "devices" / path;
        fs::create_directories(dir);
        // The link's target name, not its contents, tells which bus the device is on.
        fs::create_directory_symlink(root / "bus" / bus, dir / "subsystem");
        return dir;
    }
    static void write(const fs::path& file, const std::string& text) {
        // The temporary stream is flushed and closed at the end of the statement. The trailing
        // newline mirrors how the kernel's sysfs files end.
        std::ofstream(file) << text << "\n";
    }
    std::optional<driver::SysfsInterface> read(const std::string& name) {
        // Each read builds a fresh kind reader, so changes made to kinds before the call are seen.
        return driver::readSysfsInterface((root / "class/net").string(), name, kindOf());
    }
    // The link kinds the kernel would report, by name.
    driver::LinkKindReader kindOf() {
        // The lambda holds this, so it reads kinds at call time and must not outlive the fixture.
        // Names absent from kinds report "", meaning a link of no kind.
        return [this](const std::string& name) {
            const auto it = kinds.find(name);
            return it == kinds.end() ? std::string() : it->second;
        };
    }

    fs::path root;
    // Interface name to link kind, filled by each test before it reads.
    std::map<std::string, std::string> kinds;
};

TEST_F(Sysfs, InterfacesAreSortedIntoFamiliesByTheirBus) {
    device("pci0000:00", "pci");
    device("pci0000:00/0000:03:00.0", "pci");
    // The interface below links to the child 1-2:1.0, while devnum and bcdDevice sit on its parent
    // 1-2. So the reader must climb from the interface's device to its parent for these values.
    const fs::path usbDev = device("pci0000:00/0000:00:14.0/usb1/1-2", "usb");
    write(usbDev / "devnum", "5");
    // "0102" is expected to yield firmware 1.2; see the checks on can1 below.
    write(usbDev / "bcdDevice", "0102");
    device("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "usb");
    device("pci0000:00/0000:00:1e.0/pcmcia_socket0/0.0", "pcmcia");
    device("platform/fe000000.can", "platform");
    device("platform/soc/spi0/spi0.0", "spi");

    iface("can0", 280, "pci0000:00/0000:03:00.0");
    iface("can1", 280, "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "0x0");
    iface("can2", 280, "pci0000:00/0000:00:1e.0/pcmcia_socket0/0.0");
    iface("can3", 280, "platform/fe000000.can");
    iface("can4", 280, "platform/soc/spi0/spi0.0", "0x0");
    iface("vcan0", 280, "");
    iface("eth0", 1, "pci0000:00/0000:03:00.0");
    // Only can0 and vcan0 get a kind. The other CAN entries report "" and are still classified by
    // the bus their device link leads to.
    kinds = {{"can0", "can"}, {"vcan0", "vcan"}};

    struct Case {
        const char* name;
        const char* family;
        uint32_t typeCode;
        bool up;
    };
    // can3 (platform) and can4 (SPI) both land in tarvo_pci with type code 0x5FF. can1 and can4,
    // created with flags "0x0", are expected down.
    const Case cases[] = {
        {"can0", "tarvo_pci", 0x101, true},    {"can1", "tarvo_usb", 0x202, false},
        {"can2", "tarvo_pccard", 0x401, true}, {"can3", "tarvo_pci", 0x5FF, true},
        {"can4", "tarvo_pci", 0x5FF, false},   {"vcan0", "orvican", 0x602, true},
    };
    for (const auto& c : cases) {
        const auto info = read(c.name);
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->family, c.family) << c.name;
        EXPECT_EQ(info->typeCode, c.typeCode) << c.name;
        EXPECT_EQ(info->up, c.up) << c.name;
    }
    // eth0 has type 1 and a real PCI device but must not be reported. A name with no entry gives
    // an empty result.
    EXPECT_FALSE(read("eth0"));
    EXPECT_FALSE(read("missing"));

    const auto pci = read("can0");
    // Taken from can0's device name 0000:03:00.0: bus 3, device 0.
    EXPECT_EQ(pci->pciBus, 3u);
    EXPECT_EQ(pci->pciDevice, 0u);
    EXPECT_EQ(pci->channel, 1u);
    const auto usb = read("can1");
    // devnum "5" and bcdDevice "0102", written on the USB parent device.
    EXPECT_EQ(usb->deviceNumber, 5u);
    EXPECT_EQ(usb->firmwareMajor, 1u);
    EXPECT_EQ(usb->firmwareMinor, 2u);
    EXPECT_TRUE(read("vcan0")->virtualBus);
    // Controllers on other buses are not described as PCI slot 0.
    EXPECT_EQ(read("can3")->busName, "platform device fe000000.can");
    EXPECT_EQ(read("can4")->busName, "SPI device spi0.0");
    // For a PCI controller the bus name stays empty; the pci fields describe it instead.
    EXPECT_EQ(pci->busName, "");

    // The listing has every CAN interface, down ones included.
    std::vector<std::string> names;
    // Directory iteration order is unspecified, so the alphabetical order checked below must come
    // from listSysfsInterfaces itself.
    for (const auto& i : driver::listSysfsInterfaces((root / "class/net").string(), kindOf()))
        names.push_back(i.name);
    EXPECT_EQ(names, (std::vector<std::string>{"can0", "can1", "can2", "can3", "can4", "vcan0"}));
}

TEST_F(Sysfs, VirtualBusesAreKnownByTheKernelsLinkKindNotByName) {
    // A vcan named freely and a vxcan pair are virtual buses; a device-less
    // link of no kind (a serial-line adapter) and a vcan-like name of
    // another kind are not.
    struct Case {
        const char* name;
        const char* kind;
        const char* family;
        bool virtualBus;
    };
    // None of these have a device link. Their family and virtual flag therefore depend only on the
    // kind the reader returns.
    const Case cases[] = {
        {"testbus", "vcan", "orvican", true},    {"vxa", "vxcan", "orvican", true},
        {"vxb", "vxcan", "orvican", true},       {"slcan0", "", "tarvo_usb", false},
        {"vcan_serial", "", "tarvo_usb", false},
    };
    // All entries are created first and read afterwards, so each read happens with every kind
    // already in the map.
    for (const auto& c : cases) {
        iface(c.name, 280, "");
        kinds[c.name] = c.kind;
    }
    for (const auto& c : cases) {
        const auto info = read(c.name);
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->family, c.family) << c.name;
        EXPECT_EQ(info->virtualBus, c.virtualBus) << c.name;
        // The kind reported by the kernel reader is copied into the result unchanged, including ""
        // for no kind.
        EXPECT_EQ(info->kind, c.kind) << c.name;
    }
}

TEST(SocketCanLink, AFailedConfigurationKeepsWhatTheKernelSaid) {
    // Not a matter of rights: the failure is told as the kernel told it.
    EXPECT_EQ(driver::socketcan::configure("nosuchcan9", 500000, 875),
              driver::socketcan::ConfigureResult::Failed);
    // The kernel's error text for the last failed configuration is kept per interface name. "No
    // such device" is the standard ENODEV message.
    EXPECT_EQ(driver::socketcan::lastFailure("nosuchcan9"), "No such device");
    // A name that was never configured has no failure recorded.
    EXPECT_EQ(driver::socketcan::lastFailure("nosuchcan8"), "");
    EXPECT_EQ(driver::socketcan::linkKind("nosuchcan9"), "");
    // lo exists on Linux but has no link kind, so the result is "", the same as for a missing
    // link.
    EXPECT_EQ(driver::socketcan::linkKind("lo"), ""); // a link of no kind
}

TEST(SharedState, EntriesOfEndedProcessesAreDropped) {
    driver::SharedState s;
    const driver::ProcessId self = driver::ProcessId::self();
    // This pid is far above Linux's pid_max ceiling of 4194304, so no live process can match it.
    driver::ProcessId gone{0x7FFFFFF0, 1};
    s.nets.push_back({"orvican", 1, 1, 0x1C, gone, "Gone net"});
    s.nets.push_back({"orvican", 2, 2, 0x1C, gone, "Held net"});
    s.nets.push_back({"orvican", 3, 3, 0x1C, self, "Mine"});
    s.clients.push_back({"orvican", 1, 1, gone, {2}, "dead client"});
    s.clients.push_back({"orvican", 2, 1, self, {2}, "live client"});
    // Prune runs on state that has gone through its text form, so every field used by prune must
    // survive serialize and parse.
    s = driver::SharedState::parse(s.serialize());
    s.prune();
    // Net 1 goes because its owner ended and only the dead client used it. Net 2 stays although
    // its owner ended, because the live client still lists it. Net 3 belongs to this process.
    ASSERT_EQ(s.nets.size(), 2u);
    EXPECT_EQ(s.nets[0].name, "Held net");
    EXPECT_EQ(s.nets[1].name, "Mine");
    ASSERT_EQ(s.clients.size(), 1u);
    EXPECT_EQ(s.clients[0].name, "live client");
    // clientsOn returns the client numbers on a net; here it holds only the live client, number 2.
    EXPECT_EQ(s.clientsOn("orvican", 2), std::vector<uint8_t>{2});
}

// Runs fn in a child process of user nobody; the child keeps what it made
// until the returned function is called, which ends it and gives fn's result.
class OtherUser {
  public:
    static constexpr uid_t kUid = 65534;
    // The ready pipe carries one byte, fn's result, from child to parent. The finish pipe carries
    // nothing: the parent closing its end is the signal for the child to exit. If a pipe cannot be
    // made, m_pid stays -1, ready() is false and end() does nothing.
    explicit OtherUser(const std::function<int()>& fn) {
        int ready[2], finish[2];
        if (::pipe(ready) != 0 || ::pipe(finish) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(finish[1]);
            // The group is dropped before the user, because once the uid is no longer root
            // setresgid would be refused. Exit code 100 marks a failed switch.
            if (::setresgid(kUid, kUid, kUid) != 0 || ::setresuid(kUid, kUid, kUid) != 0)
                ::_exit(100);
            const int result = fn();
            // Only the low byte of fn's result reaches the parent.
            const char c = static_cast<char>(result);
            if (::write(ready[1], &c, 1) != 1)
                ::_exit(101);
            // read returns only when the parent closes finish[1] (end of file). Until then the
            // child keeps alive whatever fn made.
            char done;
            (void)!::read(finish[0], &done, 1); // until the parent says so
            ::_exit(result);
        }
        ::close(ready[1]);
        ::close(finish[0]);
        // The write end is kept; closing it in end() releases the child.
        m_finish = finish[1];
        pollfd p{ready[0], POLLIN, 0};
        char c = 0;
        // The parent waits at most 10000 ms. m_ready is false if the child died, failed the switch
        // or never wrote.
        m_ready = ::poll(&p, 1, 10000) == 1 && ::read(ready[0], &c, 1) == 1;
        m_result = c;
        ::close(ready[0]);
    }
    ~OtherUser() { end(); }
    bool ready() const { return m_ready; }
    int result() const { return m_result; }
    pid_t pid() const { return m_pid; }
    // Closing the finish pipe lets the child reach _exit. waitpid then reaps it, so anything tied
    // to its life is gone when end returns. Setting m_pid to 0 makes a second end(), including the
    // destructor's, do nothing.
    void end() {
        if (m_pid <= 0)
            return;
        ::close(m_finish);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
    }

  private:
    pid_t m_pid = -1;
    int m_finish = -1;
    bool m_ready = false;
    int m_result = -1;
};

bool mayActAsAnotherUser() {
    // Only an effective uid of 0 may switch the child to another user with setresuid.
    return ::geteuid() == 0;
}

// One writer per module on a bus, whoever and wherever the writer is: a claim
// held by another client, program or user is refused with who holds it, and
// is free again once its holder gave it back or ended.
TEST(ModuleClaims, OneWriterPerModuleOnTheMachine) {
    // The runtime folder is pointed at a fresh temporary folder, so the shared state of this test
    // starts empty and reaches no other run.
    const fs::path dir = tempDir("writers");
    ::setenv("KELDA2_RUNTIME_DIR", dir.c_str(), 1);
    const std::string pid = std::to_string(::getpid());
    const driver::ProcessId self = driver::ProcessId::self();
    // Seeding: a hardware handle whose key ends in the pid so parallel runs do not meet; net 1
    // owned by this process; clients 2 and 3 both on net 1.
    ASSERT_TRUE(driver::withSharedState([&](driver::SharedState& s) {
        s.hardwareHandles("orvican", {{"virtualcan:kelda2-test-" + pid, 0}});
        s.nets.push_back({"orvican", 1, 1, 0x1C, self, "TARVOLight_Orvican_1"});
        s.clients.push_back({"orvican", 2, 1, self, {1}, "us"});
        s.clients.push_back({"orvican", 3, 1, self, {1}, "MURIX-RAVIKTC Orvican"});
        return true;
    }));

    std::string holder;
    // Client 3 takes module 0x601 on net 1.
    EXPECT_EQ(driver::claimModule("orvican", 3, 1, 0x601, holder), 0u);
    EXPECT_EQ(driver::claimModule("orvican", 3, 1, 0x601, holder), 0u); // ours already
    // Client 2 is refused 0x601 while client 3 holds it. holder is filled with client 3's name and
    // this process id.
    EXPECT_EQ(driver::claimModule("orvican", 2, 1, 0x601, holder), uint32_t(KELDA2_ERR_HWINUSE));
    EXPECT_EQ(holder, "MURIX-RAVIKTC Orvican (process " + pid + ")");
    // Claims are per module, so 0x602 is still free for client 2.
    EXPECT_EQ(driver::claimModule("orvican", 2, 1, 0x602, holder), 0u);
    // Client 9 was never registered, and net 5 is not one client 2 is on. Each gets its own error.
    EXPECT_EQ(driver::claimModule("orvican", 9, 1, 0x603, holder), uint32_t(KELDA2_ERR_ILLCLIENT));
    EXPECT_EQ(driver::claimModule("orvican", 2, 5, 0x603, holder), uint32_t(KELDA2_ERR_ILLNET));
    EXPECT_EQ(driver::releaseModule("orvican", 3, 1, 0x601), 0u);
    EXPECT_EQ(driver::claimModule("orvican", 2, 1, 0x601, holder), 0u);
    // Dropping all of client 2's claims frees 0x602 for client 3.
    driver::machine::releaseClaimsOf("orvican", 2); // the client went
    EXPECT_EQ(driver::claimModule("orvican", 3, 1, 0x602, holder), 0u);
    ::unsetenv("KELDA2_RUNTIME_DIR");
    fs::remove_all(dir);

    // The second half needs a real second user.
    if (!mayActAsAnotherUser())
        GTEST_SKIP() << "needs root to act as a second user";
    // Another user's program holds module 0x610: refused with its name and user,
    // until it ends.
    const std::string bus = "socketcan:kelda2-test-" + pid;
    // Runs as user nobody, whose claim on module 0x610 lasts while the child lives. It returns 0
    // only if the claim was granted.
    OtherUser other([&] {
        std::string h;
        return driver::machine::claimModule(bus, 0x610, "tarvo_pci", 1, "MURIX-RAVIKTC Tarvo", h)
                   ? 0
                   : 1;
    });
    ASSERT_TRUE(other.ready());
    ASSERT_EQ(other.result(), 0);
    EXPECT_FALSE(driver::machine::claimModule(bus, 0x610, "tarvo_pci", 1, "us", holder));
    // holder names the program, its pid and its user. The user is given as the account name, or as
    // 65534 when getpwuid has no entry for it.
    EXPECT_EQ(holder,
              "MURIX-RAVIKTC Tarvo (process " + std::to_string(other.pid()) + ", user " +
                  (::getpwuid(OtherUser::kUid) ? ::getpwuid(OtherUser::kUid)->pw_name : "65534") +
                  ")");
    // A different module on the same bus is not blocked by the other user's claim.
    EXPECT_TRUE(driver::machine::claimModule(bus, 0x611, "tarvo_pci", 1, "us", holder));
    other.end(); // the kernel frees its claim
    // After the child was reaped, module 0x610 is free again without any release call.
    EXPECT_TRUE(driver::machine::claimModule(bus, 0x610, "tarvo_pci", 1, "us", holder));
    // Clears what this test claimed for tarvo_pci client 1.
    driver::machine::releaseClaimsOf("tarvo_pci", 1);
}

// That a program uses an interface is seen by every user's programs, and is
// gone with the program.
TEST(InterfaceUse, AnotherUsersProgramSeesItAndNotAfterItEnded) {
    if (!mayActAsAnotherUser())
        GTEST_SKIP() << "needs root to act as a second user";
    // The name includes the pid so concurrent runs differ. The interface does not have to exist.
    const std::string iface = "kt" + std::to_string(::getpid());
    driver::machine::useInterface(iface);
    const long self = ::getpid();
    // The child, running as nobody, must list exactly this process and report the interface as
    // used by another program.
    OtherUser sees([&] {
        const auto users = driver::machine::interfaceUsers(iface).calvoProcesses;
        return users == std::vector<long>{self} && driver::machine::usedByAnotherProgram(iface) ? 0
                                                                                                : 1;
    });
    ASSERT_TRUE(sees.ready());
    EXPECT_EQ(sees.result(), 0);
    sees.end();
    // A process's own use is not reported back to it.
    EXPECT_TRUE(driver::machine::interfaceUsers(iface).calvoProcesses.empty()); // not itself
    driver::machine::leaveInterface(iface);

    // Roles reversed: the child marks the interface and holds the mark until end().
    OtherUser uses([&] {
        driver::machine::useInterface(iface);
        return 0;
    });
    ASSERT_TRUE(uses.ready());
    // The child's mark is seen here under the child's pid.
    EXPECT_EQ(driver::machine::interfaceUsers(iface).calvoProcesses, std::vector<long>{uses.pid()});
    uses.end();
    EXPECT_TRUE(driver::machine::interfaceUsers(iface).calvoProcesses.empty());
}

// Sockets on an interface, as the kernel lists their receivers.
TEST(InterfaceUse, ReceiversAreCountedPerInterface) {
    // Text in the kernel's CAN receive-list format. Each row names a device and ends with a
    // matches count and an ident.
    const std::string rcvlist =
        "\n"
        "receive list 'rx_all':\n"
        "  (can1: no entry)\n"
        "  device   can_id   can_mask  function  userdata   matches  ident\n"
        "   can0     000    00000000  0000000000000000  0000000000000000"
        "         3  raw\n"
        "   can01    000    00000000  0000000000000000  0000000000000000"
        "         0  raw\n"
        "   any      000    00000000  0000000000000000  0000000000000000"
        "         0  raw\n"
        "\n"
        "receive list 'rx_eff':\n"
        "   can0   1fffffff  9fffffff  0000000000000000  0000000000000000"
        "         0  bcm\n";
    struct Case {
        const char* iface;
        int receivers;
    } cases[] = {{"can0", 2}, {"can01", 1}, {"can1", 0}, {"vcan0", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(driver::proc::canReceivers(rcvlist, c.iface), c.receivers) << c.iface;
}

TEST(InterfaceUse, AbstractNamesAreReadFromTheUnixSocketList) {
    // Text in the unix socket list format. A trailing path beginning with '@' is an abstract name,
    // and the @ is not returned. Paths may contain spaces, and the last row has no path at all.
    const std::string text =
        "Num       RefCount Protocol Flags    Type St Inode Path\n"
        "0000000000000000: 00000002 00000000 00000000 0002 01 1001 @kelda2/holder/socketcan:can0/"
        "0601/42/MURIX-RAVIKTC Orvican\n"
        "0000000000000000: 00000002 00000000 00010000 0001 01 1002 /run/some.sock\n"
        "0000000000000000: 00000002 00000000 00000000 0002 01 1003 @kelda2/uses/can0/42\n"
        "0000000000000000: 00000003 00000000 00000000 0001 03 1004\n";
    // The name is kept whole after the prefix, space included.
    EXPECT_EQ(
        driver::proc::abstractNames(text, "kelda2/holder/"),
        std::vector<std::string>{"kelda2/holder/socketcan:can0/0601/42/MURIX-RAVIKTC Orvican"});
    EXPECT_EQ(driver::proc::abstractNames(text, "kelda2/uses/can0/"),
              std::vector<std::string>{"kelda2/uses/can0/42"});
    // The filesystem socket /run/some.sock is not returned for the prefix "run".
    EXPECT_TRUE(driver::proc::abstractNames(text, "run").empty());
}

// The mark on an interface a Calvo program brought up keeps what it found.
TEST(InterfaceUse, TheBroughtUpMarkKeepsWhatWasFound) {
    // The three values appear in the mark as bitrate, sample-point and restart-ms, in that order.
    const driver::machine::FoundSettings found{250000, 875, 0};
    const std::string mark = driver::machine::markText(found);
    EXPECT_EQ(mark,
              "kelda2: brought up by Calvo; found bitrate 250000 sample-point 875 restart-ms 0");
    ASSERT_TRUE(driver::machine::parseMark(mark));
    EXPECT_EQ(*driver::machine::parseMark(mark), found);
    // parseMark rejects empty text, unrelated text, a valid mark with text after it, and a mark
    // cut to its first 40 characters.
    for (const std::string& other :
         std::vector<std::string>{"", "bench left", mark + " and more", mark.substr(0, 40)})
        EXPECT_FALSE(driver::machine::parseMark(other)) << other;
}

// A handle stays with its interface (also a renamed one) and is never given
// to another; new ones are numbered in the natural order of their names,
// with no cap below the number of interfaces.
TEST(SharedState, HardwareHandlesStayWithTheirInterface) {
    using driver::PresentHardware;
    driver::SharedState s;
    // Each step round-trips the state through serialize and parse. So handles kept from one step
    // to the next must survive the stored text, not just memory.
    const auto handles = [&](const std::string& family, const std::vector<PresentHardware>& now) {
        const auto given = s.hardwareHandles(family, now);
        s = driver::SharedState::parse(s.serialize());
        return std::vector<int>(given.begin(), given.end());
    };
    // Worked example: the two virtualcan keys get 1 and 2. The socketcan keys follow in natural
    // name order, vcan2 → 3, vcan9 → 4, vcan10 → 5, where plain string order would put vcan10
    // before vcan2.
    EXPECT_EQ(handles("orvican", {{"virtualcan:can0", 0},
                                  {"virtualcan:can1", 0},
                                  {"socketcan:vcan10", 30},
                                  {"socketcan:vcan2", 22},
                                  {"socketcan:vcan9", 29}}),
              (std::vector<int>{1, 2, 5, 3, 4}));
    // Each family is numbered on its own, so tarvo_pci starts again at 1.
    EXPECT_EQ(handles("tarvo_pci", {{"socketcan:can1", 7}}), std::vector<int>{1});
    // vcan2 deleted, vcan3 added: vcan2's number is not given again.
    EXPECT_EQ(handles("orvican", {{"virtualcan:can0", 0},
                                  {"virtualcan:can1", 0},
                                  {"socketcan:vcan10", 30},
                                  {"socketcan:vcan3", 23},
                                  {"socketcan:vcan9", 29}}),
              (std::vector<int>{1, 2, 5, 6, 4}));
    // vcan2 back (another index): its old number again.
    EXPECT_EQ(handles("orvican", {{"socketcan:vcan2", 31}}), std::vector<int>{3});
    // vcan9 renamed to testbus: one entry, the same number.
    EXPECT_EQ(handles("orvican", {{"socketcan:testbus", 29}, {"socketcan:vcan10", 30}}),
              (std::vector<int>{4, 5}));
    // vcan9 and testbus share the second value 29 and are recorded as one entry under the new
    // name, so the old name is no longer found.
    EXPECT_FALSE(s.hardwareNamed("orvican", "socketcan:vcan9"));
    // vcan3 was absent from the last call but keeps handle 6.
    EXPECT_EQ(s.hardwareWithHandle("orvican", 6)->key, "socketcan:vcan3"); // gone, still known

    // Twenty and more: every one reachable, up to the last handle there is.
    driver::SharedState many;
    std::vector<PresentHardware> present;
    // 300 entries with distinct names and second values.
    for (int i = 0; i < 300; ++i)
        present.push_back({"socketcan:vcan" + std::to_string(i), uint32_t(100 + i)});
    const auto given = many.hardwareHandles("orvican", present);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(given[i], i < 255 ? i + 1 : 0) << i;
}

// The runtime folder and its files: an attacker's folder, mode or links are
// refused, and nothing they point at is read or written.
class StateFolder : public ::testing::Test {
  protected:
    // dir is not created here, so each test decides what stands at that path. victim lies outside
    // dir; its "precious" line shows whether anything was written through a link.
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "kelda2-folder-XXXXXX").string();
        base = ::mkdtemp(templ.data());
        dir = base / "run";
        victim = base / "victim";
        std::ofstream(victim) << "precious\n";
        ::setenv("KELDA2_RUNTIME_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form keeps cleanup from throwing when a test left odd modes or owners
        // behind.
        fs::remove_all(base, ec);
    }
    static bool touch() {
        // Adds a net and returns true, so a true result means the state file was really read and
        // written.
        return driver::withSharedState([](driver::SharedState& s) {
            s.nets.push_back({"orvican", 1, 1, 0x1C, driver::ProcessId::self(), "net"});
            return true;
        });
    }
    std::string victimText() const {
        std::ifstream in(victim);
        std::string text;
        std::getline(in, text);
        return text;
    }
    fs::path base, dir, victim;
};

TEST_F(StateFolder, MissingFolderIsCreatedPrivate) {
    ASSERT_TRUE(touch()) << driver::sharedStateError();
    // The folder is created with exactly 0700: no group or other bits.
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_regular_file(dir / "state"));
    // No state.tmp is left in the folder after a successful write.
    EXPECT_FALSE(fs::exists(dir / "state.tmp"));
    EXPECT_EQ(driver::sharedStateError(), "");
}

TEST_F(StateFolder, SymbolicLinksInTheFolderAreRefused) {
    // Each name gets a fresh 0700 folder in which that one name is a link to victim.
    for (const char* name : {"state", "state.lock", "state.tmp"}) {
        fs::remove_all(dir);
        fs::create_directory(dir);
        fs::permissions(dir, fs::perms::owner_all);
        fs::create_symlink(victim, dir / name);
        EXPECT_FALSE(touch()) << name;
        // The error message names the refused file.
        EXPECT_NE(driver::sharedStateError().find(name), std::string::npos)
            << driver::sharedStateError();
        EXPECT_EQ(victimText(), "precious") << name;
        EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
        // state may exist only as the planted link itself, never as a regular file made beside it.
        EXPECT_FALSE(fs::exists(dir / "state") && !fs::is_symlink(dir / "state")) << name;
    }
}

TEST_F(StateFolder, FoldersOthersControlAreRefused) {
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // The folder is rejected for any group rights, even others' execute bit alone, for being a
    // link to a private folder, and for being a plain file. The comma operators only run the calls
    // in order.
    const Case cases[] = {
        {"group rights",
         [&] {
             fs::create_directory(dir),
                 fs::permissions(dir, fs::perms::owner_all | fs::perms::group_all);
         }},
        {"other rights",
         [&] {
             fs::create_directory(dir),
                 fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec);
         }},
        {"link to a folder",
         [&] {
             fs::create_directory(base / "elsewhere"),
                 fs::permissions(base / "elsewhere", fs::perms::owner_all),
                 fs::create_directory_symlink(base / "elsewhere", dir);
         }},
        {"a file", [&] { std::ofstream(dir) << "x"; }},
    };
    for (const auto& c : cases) {
        // remove_all on a link removes only the link, so each case starts from nothing at dir.
        fs::remove_all(dir);
        fs::remove_all(base / "elsewhere");
        c.make();
        EXPECT_FALSE(touch()) << c.what;
        // The error names the folder path.
        EXPECT_NE(driver::sharedStateError().find(dir.string()), std::string::npos) << c.what;
        EXPECT_FALSE(fs::exists(dir / "state")) << c.what;
        // Nothing is written through the link into its target.
        EXPECT_FALSE(fs::exists(base / "elsewhere" / "state")) << c.what;
    }
}

TEST_F(StateFolder, FolderOfAnotherUserIsRefused) {
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all);
    // chown to another user works only as root; otherwise the case is skipped.
    if (::chown(dir.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "needs the right to give the folder away";
    EXPECT_FALSE(touch());
    // The error gives the folder owner's uid.
    EXPECT_NE(driver::sharedStateError().find("belongs to user 65534"), std::string::npos)
        << driver::sharedStateError();
    EXPECT_FALSE(fs::exists(dir / "state"));
    // Neither the state file nor the lock file is created in the foreign folder.
    EXPECT_FALSE(fs::exists(dir / "state.lock"));
}

// A program stopped while it holds the lock (Ctrl+Z) fails the others' calls
// after a bounded wait, naming it, instead of blocking them for as long.
TEST_F(StateFolder, AStoppedHolderOfTheLockIsNamedAfterABoundedWait) {
    // The first call creates state.lock for the child to lock.
    ASSERT_TRUE(touch()) << driver::sharedStateError();
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The child takes the exclusive flock, then stops itself while still holding it.
        const int fd = ::open((dir / "state.lock").c_str(), O_RDWR);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(1);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    int status = 0;
    // WUNTRACED makes waitpid return when the child stops, so the lock is held before touch
    // starts.
    ASSERT_EQ(::waitpid(holder, &status, WUNTRACED), holder);
    ASSERT_TRUE(WIFSTOPPED(status));
    std::atomic<bool> done{false};
    // 300 steps of 100 ms caps the wait at 30 s. After the loop the holder is killed either way,
    // which releases its flock.
    std::thread watchdog([&] { // ends the holder should the call never return
        for (int i = 0; i < 300 && !done; ++i)
            ::usleep(100000);
        ::kill(holder, SIGKILL);
    });
    // touch must give up within the cap while the holder is stopped.
    const bool touched = touch();
    const std::string error = driver::sharedStateError();
    done = true;
    watchdog.join();
    ::waitpid(holder, nullptr, 0);
    EXPECT_FALSE(touched);
    // The error names the holder as "pid <n>".
    EXPECT_NE(error.find("pid " + std::to_string(holder)), std::string::npos) << error;
    // With the holder killed and reaped, the lock is free and the next call works.
    EXPECT_TRUE(touch()) << driver::sharedStateError();
}

// The runtime folder is one this user owns, wherever the environment leaves
// it: never one that another user made first.
TEST(RuntimeFolder, AFolderOfThisUserIsChosenNeverAForeignOne) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    // Every location is a folder under base, given through RuntimePlaces in place of the real
    // /run/user, /tmp and home folders.
    const fs::path base = tempDir("places");
    const unsigned me = ::geteuid(), other = 65534;
    const std::string uid = std::to_string(me);
    // Creates the folder, sets its mode and gives it to owner. It returns false if chown fails, as
    // it does without root.
    const auto folder = [](const fs::path& p, unsigned owner, fs::perms mode) {
        fs::create_directories(p);
        fs::permissions(p, mode);
        return ::chown(p.c_str(), owner, owner) == 0;
    };
    driver::RuntimePlaces places;
    places.runUser = (base / "run-user").string();
    places.tmp = (base / "tmp").string();
    places.homes = {(base / "home").string()};
    places.host = "bench1";
    places.uid = me;
    // tmp mimics /tmp: root-owned, world-writable and sticky.
    ASSERT_TRUE(folder(places.tmp, 0, fs::perms::all | fs::perms::sticky_bit));
    ASSERT_TRUE(folder(base / "xdg-other", other, fs::perms::owner_all));

    struct Case {
        const char* what;
        std::function<bool()> make;
        std::string xdg;
        std::string expected;
        bool noted;
    };
    // The cases run in order and build on each other's folders. run-user/<uid>, made in case two,
    // is used until case four removes it. The home goes to another user in case five, and the tmp
    // candidates become foreign one by one, moving the choice to .1 and then .2. A note is set for
    // every fallback beyond the runtime folders.
    const Case cases[] = {
        {"own $XDG_RUNTIME_DIR", [&] { return folder(base / "xdg", me, fs::perms::owner_all); },
         (base / "xdg").string(), (base / "xdg/kelda2").string(), false},
        {"another user's $XDG_RUNTIME_DIR, /run/user/<uid> there",
         [&] { return folder(base / "run-user" / uid, me, fs::perms::owner_all); },
         (base / "xdg-other").string(), (base / "run-user" / uid / "kelda2").string(), false},
        {"no $XDG_RUNTIME_DIR, /run/user/<uid> there", [] { return true; }, "",
         (base / "run-user" / uid / "kelda2").string(), false},
        {"no /run/user/<uid>: the home's cache",
         [&] {
             fs::remove_all(base / "run-user" / uid);
             return folder(base / "home", me, fs::perms::owner_all);
         },
         "", (base / "home/.cache/kelda2/runtime-bench1").string(), true},
        {"no home of this user: /tmp",
         [&] { return folder(base / "home", other, fs::perms::owner_all); }, "",
         (base / "tmp" / ("kelda2-" + uid)).string(), true},
        {"/tmp/kelda2-<uid> made first by another user",
         [&] { return folder(base / "tmp" / ("kelda2-" + uid), other, fs::perms::owner_all); }, "",
         (base / "tmp" / ("kelda2-" + uid + ".1")).string(), true},
        {"and the next one too",
         [&] {
             return folder(base / "tmp" / ("kelda2-" + uid + ".1"), other,
                           fs::perms::owner_all | fs::perms::others_all);
         },
         "", (base / "tmp" / ("kelda2-" + uid + ".2")).string(), true},
    };
    // SCOPED_TRACE labels every failure inside the loop with the case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        places.xdg = c.xdg;
        const driver::RuntimeChoice choice = driver::chooseRuntimeDirectory(places);
        EXPECT_EQ(choice.dir, c.expected);
        EXPECT_EQ(!choice.note.empty(), c.noted) << choice.note;
    }
    // An override is returned as given, without the ownership checks.
    places.override = (base / "chosen").string();
    EXPECT_EQ(driver::chooseRuntimeDirectory(places).dir, places.override);
    fs::remove_all(base);
}

// Run where a sudo kept another user's $XDG_RUNTIME_DIR, the program works in
// a folder of its own instead of making one in the other user's.
TEST(RuntimeFolder, AnotherUsersRuntimeFolderIsLeftAlone) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    const fs::path base = tempDir("sudo");
    const fs::path xdg = base / "user-xdg", home = base / "home";
    fs::create_directories(xdg);
    fs::create_directories(home);
    fs::permissions(xdg, fs::perms::owner_all);
    // The runtime folder given by the environment belongs to nobody, as when sudo keeps the
    // invoking user's variable.
    ASSERT_EQ(::chown(xdg.c_str(), 65534, 65534), 0);
    ::unsetenv("KELDA2_RUNTIME_DIR");
    ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    // Where the real /run/user/<euid> exists it is chosen, and the state file location is then not
    // checked below.
    const bool runUserThere = fs::exists("/run/user/" + std::to_string(::geteuid()));
    const bool touched = driver::withSharedState([](driver::SharedState&) { return true; });
    EXPECT_TRUE(touched) << driver::sharedStateError();
    // Nothing is created inside the other user's folder.
    EXPECT_FALSE(fs::exists(xdg / "kelda2"));
    if (!runUserThere) {
        EXPECT_TRUE(fs::is_regular_file(fs::path(driver::runtimeDirectory()) / "state"))
            << driver::runtimeDirectory();
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(base);
}

TEST(KeyStore, ValuesLiveInExistingKeysOnly) {
    const fs::path root = tempDir("keys");
    ::setenv("KELDA2_REGISTRY_ROOT", root.c_str(), 1);
    const std::string key = "System\\CurrentControlSet\\Services\\tarvo_isa";
    EXPECT_FALSE(can::keyExists(key));
    // Writing a value does not create a missing key.
    EXPECT_FALSE(can::writeValue(key, "Hardware1", "1,0x300,5"));
    fs::create_directories(root / "System/CurrentControlSet/Services/tarvo_isa");
    EXPECT_TRUE(can::keyWritable(key));
    EXPECT_TRUE(can::writeValue(key, "Hardware1", "1,0x300,5"));
    EXPECT_EQ(can::readValue(key, "Hardware1"), "1,0x300,5");
    EXPECT_EQ(can::valueNames(key), std::vector<std::string>{"Hardware1"});
    // A value name or key containing ".." is refused, so neither reaches outside root.
    EXPECT_FALSE(can::writeValue(key, "../escape", "x"));
    EXPECT_FALSE(can::keyExists("System/../../etc"));
    EXPECT_TRUE(can::deleteValue(key, "Hardware1"));
    // After deletion the read gives an empty optional.
    EXPECT_FALSE(can::readValue(key, "Hardware1"));
    fs::remove_all(root);
}

// What someone put into a key folder neither redirects a write nor holds a read.
TEST(KeyStore, PlantedLinksAndPipesAreNotFollowed) {
    const fs::path root = tempDir("keys");
    ::setenv("KELDA2_REGISTRY_ROOT", root.c_str(), 1);
    // serviceKey's result is used directly as a path below root.
    const std::string key = can::serviceKey("tarvo_isa");
    const fs::path folder = root / key;
    fs::create_directories(folder);
    const fs::path victim = root / "victim";
    std::ofstream(victim) << "precious";
    // Links with temporary-looking names point at victim. The write must neither follow nor reuse
    // them.
    for (const char* planted : {".Hardware2.tmp", ".Hardware2.XXXXXX"})
        fs::create_symlink(victim, folder / planted);
    ASSERT_TRUE(can::writeValue(key, "Hardware2", "8,0x278,5"));
    EXPECT_EQ(can::readValue(key, "Hardware2"), "8,0x278,5");
    // symlink_status does not follow links, so this checks that Hardware2 is a plain file and not
    // a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "Hardware2")));
    // The value file gets mode 0644.
    EXPECT_EQ(fs::status(folder / "Hardware2").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    std::ifstream in(victim);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "precious");

    // A FIFO with no writer would block a plain open for reading.
    ASSERT_EQ(::mkfifo((folder / "Hardware3").c_str(), 0644), 0);
    auto read = std::async(std::launch::async, [&] { return can::readValue(key, "Hardware3"); });
    // If the read is still waiting after 20 s, opening the FIFO for writing lets the blocked
    // reader finish, so the future can be joined before the failure is reported.
    if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::ofstream unblock(folder / "Hardware3");
        read.wait();
        FAIL() << "reading a pipe waited for a writer";
    }
    // A value that is not a regular file reads as no value.
    EXPECT_EQ(read.get(), std::nullopt);
    fs::remove_all(root);
}

} // namespace
