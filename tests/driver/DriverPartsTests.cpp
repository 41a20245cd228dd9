// Bit timing, sysfs classification, the shared state file and the key store.
#include "BusTiming.h"
#include "KeyStore.h"
#include "ModuleWriters.h"
#include "SharedState.h"
#include "SysfsInterface.h"
#include "kelda2.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

fs::path tempDir(const char* what) {
    std::string t =
        (fs::temp_directory_path() / (std::string("kelda2-") + what + "-XXXXXX")).string();
    return fs::path(::mkdtemp(t.data()));
}

TEST(BusTiming, CodesBecomeBitRateAndSamplePoint) {
    struct Case {
        uint16_t code;
        uint32_t bitrate;
        uint32_t samplePoint;
    };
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

TEST(BusTiming, NearestCodePrefersStandardCodes) {
    for (uint16_t code : {0x0014, 0x0016, 0x001C, 0x011C, 0x031C, 0x432F, 0xC34E, 0x4B14, 0x472F,
                          0x1414, 0x1D14, 0x532F, 0x672F, 0x7F7F})
        EXPECT_EQ(driver::nearestCode(driver::timingOfCode(code).bitrate), code)
            << std::hex << code;
    // 123 kbit/s has no standard code: the nearest possible rate wins.
    const auto odd = driver::timingOfCode(driver::nearestCode(123000));
    EXPECT_LT(std::abs(static_cast<int>(odd.bitrate) - 123000), 1500);
    EXPECT_EQ(driver::nearestCode(0), 0);
}

class Sysfs : public ::testing::Test {
  protected:
    void SetUp() override { root = tempDir("sysfs"); }
    void TearDown() override { fs::remove_all(root); }

    // A net interface entry; device is a path below root/devices or "".
    void iface(const std::string& name, int type, const std::string& device,
               const std::string& flags = "0x1") {
        const fs::path dir = root / "class/net" / name;
        fs::create_directories(dir);
        write(dir / "type", std::to_string(type));
        write(dir / "flags", flags);
        write(dir / "dev_port", "1");
        if (!device.empty())
            fs::create_directory_symlink(root / "devices" / device, dir / "device");
    }
    // A device directory belonging to a bus.
    fs::path device(const std::string& path, const std::string& bus) {
        const fs::path dir = root / "devices" / path;
        fs::create_directories(dir);
        fs::create_directory_symlink(root / "bus" / bus, dir / "subsystem");
        return dir;
    }
    static void write(const fs::path& file, const std::string& text) {
        std::ofstream(file) << text << "\n";
    }
    std::optional<driver::SysfsInterface> read(const std::string& name) {
        return driver::readSysfsInterface((root / "class/net").string(), name);
    }

    fs::path root;
};

TEST_F(Sysfs, InterfacesAreSortedIntoFamiliesByTheirBus) {
    device("pci0000:00", "pci");
    device("pci0000:00/0000:03:00.0", "pci");
    const fs::path usbDev = device("pci0000:00/0000:00:14.0/usb1/1-2", "usb");
    write(usbDev / "devnum", "5");
    write(usbDev / "bcdDevice", "0102");
    device("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "usb");
    device("pci0000:00/0000:00:1e.0/pcmcia_socket0/0.0", "pcmcia");
    device("platform/fe000000.can", "platform");

    iface("can0", 280, "pci0000:00/0000:03:00.0");
    iface("can1", 280, "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "0x0");
    iface("can2", 280, "pci0000:00/0000:00:1e.0/pcmcia_socket0/0.0");
    iface("can3", 280, "platform/fe000000.can");
    iface("vcan0", 280, "");
    iface("eth0", 1, "pci0000:00/0000:03:00.0");

    struct Case {
        const char* name;
        const char* family;
        uint32_t typeCode;
        bool up;
    };
    const Case cases[] = {
        {"can0", "tarvo_pci", 0x101, true},    {"can1", "tarvo_usb", 0x202, false},
        {"can2", "tarvo_pccard", 0x401, true}, {"can3", "tarvo_pci", 0x1FF, true},
        {"vcan0", "orvican", 0x602, true},
    };
    for (const auto& c : cases) {
        const auto info = read(c.name);
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->family, c.family) << c.name;
        EXPECT_EQ(info->typeCode, c.typeCode) << c.name;
        EXPECT_EQ(info->up, c.up) << c.name;
    }
    EXPECT_FALSE(read("eth0"));
    EXPECT_FALSE(read("missing"));

    const auto pci = read("can0");
    EXPECT_EQ(pci->pciBus, 3u);
    EXPECT_EQ(pci->pciDevice, 0u);
    EXPECT_EQ(pci->channel, 1u);
    const auto usb = read("can1");
    EXPECT_EQ(usb->deviceNumber, 5u);
    EXPECT_EQ(usb->firmwareMajor, 1u);
    EXPECT_EQ(usb->firmwareMinor, 2u);
    EXPECT_TRUE(read("vcan0")->virtualBus);
}

TEST(SharedState, EntriesOfEndedProcessesAreDropped) {
    driver::SharedState s;
    const driver::ProcessId self = driver::ProcessId::self();
    driver::ProcessId gone{0x7FFFFFF0, 1};
    s.nets.push_back({"orvican", 1, 1, 0x1C, gone, "Gone net"});
    s.nets.push_back({"orvican", 2, 2, 0x1C, gone, "Held net"});
    s.nets.push_back({"orvican", 3, 3, 0x1C, self, "Mine"});
    s.clients.push_back({"orvican", 1, 1, gone, {2}, "dead client"});
    s.clients.push_back({"orvican", 2, 1, self, {2}, "live client"});
    s = driver::SharedState::parse(s.serialize());
    s.prune();
    ASSERT_EQ(s.nets.size(), 2u);
    EXPECT_EQ(s.nets[0].name, "Held net");
    EXPECT_EQ(s.nets[1].name, "Mine");
    ASSERT_EQ(s.clients.size(), 1u);
    EXPECT_EQ(s.clients[0].name, "live client");
    EXPECT_EQ(s.clientsOn("orvican", 2), std::vector<uint8_t>{2});
}

// One writer per module on a bus: a claim held by another living client is
// refused with who holds it; claims of ended processes don't block anyone.
TEST(SharedState, OneWriterPerModule) {
    const fs::path dir = tempDir("writers");
    ::setenv("KELDA2_RUNTIME_DIR", dir.c_str(), 1);
    const driver::ProcessId self = driver::ProcessId::self();
    const driver::ProcessId gone{0x7FFFFFF0, 1};
    ASSERT_TRUE(driver::withSharedState([&](driver::SharedState& s) {
        s.nets.push_back({"orvican", 1, 1, 0x1C, self, "TARVOLight_Orvican_1"});
        s.clients.push_back({"orvican", 2, 1, self, {1}, "us"});
        s.clients.push_back({"orvican", 3, 1, self, {1}, "MURIX-RAVIKTC Orvican"});
        s.clients.push_back({"orvican", 4, 1, gone, {1}, "crashed"});
        s.writers.push_back({"orvican", 1, 0x601, 3, self, "MURIX-RAVIKTC Orvican"});
        s.writers.push_back({"orvican", 1, 0x602, 4, gone, "crashed"});
        return true;
    }));

    std::string holder;
    EXPECT_EQ(driver::claimModule("orvican", 2, 1, 0x601, holder), uint32_t(KELDA2_ERR_HWINUSE));
    EXPECT_EQ(holder, "MURIX-RAVIKTC Orvican (process " + std::to_string(self.pid) + ")");
    EXPECT_EQ(driver::claimModule("orvican", 2, 1, 0x602, holder), 0u);
    EXPECT_EQ(driver::claimModule("orvican", 2, 1, 0x602, holder), 0u); // ours already
    EXPECT_EQ(driver::claimModule("orvican", 3, 1, 0x602, holder), uint32_t(KELDA2_ERR_HWINUSE));
    EXPECT_EQ(driver::claimModule("orvican", 9, 1, 0x603, holder), uint32_t(KELDA2_ERR_ILLCLIENT));
    EXPECT_EQ(driver::claimModule("orvican", 2, 5, 0x603, holder), uint32_t(KELDA2_ERR_ILLNET));

    EXPECT_EQ(driver::releaseModule("orvican", 2, 1, 0x602), 0u);
    EXPECT_EQ(driver::claimModule("orvican", 3, 1, 0x602, holder), 0u);
    ::unsetenv("KELDA2_RUNTIME_DIR");
    fs::remove_all(dir);
}

TEST(KeyStore, ValuesLiveInExistingKeysOnly) {
    const fs::path root = tempDir("keys");
    ::setenv("KELDA2_REGISTRY_ROOT", root.c_str(), 1);
    const std::string key = "System\\CurrentControlSet\\Services\\tarvo_isa";
    EXPECT_FALSE(can::keyExists(key));
    EXPECT_FALSE(can::writeValue(key, "Hardware1", "1,0x300,5"));
    fs::create_directories(root / "System/CurrentControlSet/Services/tarvo_isa");
    EXPECT_TRUE(can::keyWritable(key));
    EXPECT_TRUE(can::writeValue(key, "Hardware1", "1,0x300,5"));
    EXPECT_EQ(can::readValue(key, "Hardware1"), "1,0x300,5");
    EXPECT_EQ(can::valueNames(key), std::vector<std::string>{"Hardware1"});
    EXPECT_FALSE(can::writeValue(key, "../escape", "x"));
    EXPECT_FALSE(can::keyExists("System/../../etc"));
    EXPECT_TRUE(can::deleteValue(key, "Hardware1"));
    EXPECT_FALSE(can::readValue(key, "Hardware1"));
    fs::remove_all(root);
}

} // namespace
