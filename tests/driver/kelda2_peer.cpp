// Another program on the bus for the two-process tests, using libkelda2's
// entry points directly.
//   kelda2_peer hold NET HW BTR  - creates NET on hardware HW (or joins its net), waits
//   kelda2_peer echo NET HW BTR  - as hold, and sends back every 0x7E7 frame
//   kelda2_peer send NET HW BTR  - as hold, sends 0x7E6, 0x7E7, 0x7E8, extended 0x7E7, 0x7E7
//   kelda2_peer sendeach NET HW BTR - as hold, sends 0x7E6 with data 1, 2, ... for each line
//                                  of its input and prints "SENT <n> <code>"
//   kelda2_peer claim NET HW BTR - as hold, claims module 0x0601 and prints "CLAIMED" or
//                                  "REFUSED <holder>"
// A fifth argument names the driver family (default "orvican"). Prints
// "READY <client> <net>" once connected; ends when its input closes.
#include "../../can/HardwareParams.h"
#include "kelda2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// The next character of the input, 0 when none waits, -1 once it closed.
int nextInput() {
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return 0;
    unsigned char c;
    return ::read(0, &c, 1) <= 0 ? -1 : c;
}

uint32_t send(uint8_t client, uint8_t net, uint32_t id, uint8_t type, uint8_t tag) {
    Kelda2Msg msg{};
    msg.dwID = id;
    msg.bMsgType = type;
    msg.bDLC = 1;
    msg.Data[0] = tag;
    Kelda2Timestamp t{};
    return CAN_Write(client, net, &msg, &t);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6)
        return 2;
    const std::string mode = argv[1];
    const char* netName = argv[2];
    const auto hw = static_cast<uint8_t>(std::atoi(argv[3]));
    const auto btr = static_cast<uint16_t>(std::strtoul(argv[4], nullptr, 0));
    if (CAN_SetDeviceName(argc == 6 ? argv[5] : "orvican") != 0)
        return 3;
    uint8_t client = 0;
    if (CAN_RegisterClient("kelda2_peer", 1, &client) != 0)
        return 4;
    // The net already on the hardware is joined, whatever its name.
    char name[41] = {};
    std::strncpy(name, netName, sizeof name - 1);
    uint32_t existing = 0;
    if (CAN_GetHwParam(hw, can::hwparam::kNet, &existing, 0) == 0 && existing != 0) {
        CAN_GetNetParam(static_cast<uint8_t>(existing), 3, name, sizeof name);
    } else {
        for (uint8_t slot = 1; slot <= 32; ++slot)
            if (CAN_RegisterNet(slot, netName, hw, btr) == 0)
                break;
    }
    uint8_t net = 0;
    if (CAN_ConnectToNet(client, name, &net) != 0)
        return 5;
    Kelda2Msg from{}, to{};
    from.dwID = to.dwID = 0x7E7;
    CAN_RegisterMsg(client, net, &from, &to);
    std::printf("READY %d %d\n", client, net);
    std::fflush(stdout);
    if (mode == "send") {
        send(client, net, 0x7E6, 0, 1);
        send(client, net, 0x7E7, 0, 2);
        send(client, net, 0x7E8, 0, 3);
        send(client, net, 0x7E7, KELDA2_MSGTYPE_EXTENDED, 4);
        send(client, net, 0x7E7, 0, 5);
        std::printf("SENT\n");
        std::fflush(stdout);
    }
    if (mode == "claim") {
        char holder[KELDA2_ERRTEXT_BUFFER] = {};
        if (CAN_ClaimModule(client, net, 0x601, holder) == 0)
            std::printf("CLAIMED\n");
        else
            std::printf("REFUSED %s\n", holder);
        std::fflush(stdout);
    }
    int lines = 0;
    for (int input = nextInput(); input >= 0; input = nextInput()) {
        if (input == '\n' && mode == "sendeach") {
            ++lines;
            const uint32_t code = send(client, net, 0x7E6, 0, static_cast<uint8_t>(lines));
            std::printf("SENT %d 0x%X\n", lines, code);
            std::fflush(stdout);
        }
        Kelda2Msg msg{};
        uint8_t from_net = net;
        Kelda2Timestamp t{};
        if (CAN_Read(client, &msg, &from_net, &t) == 0) {
            if (mode == "echo") {
                msg.bMsgType = 0;
                CAN_Write(client, net, &msg, &t);
            }
            continue;
        }
        ::usleep(1000);
    }
    CAN_DisconnectFromNet(client, net);
    CAN_RemoveClient(client);
    return 0;
}
