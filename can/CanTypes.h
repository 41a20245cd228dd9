// Records and enumerations exchanged with the CAN API library.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// The eight data bytes, seen as bytes, as two 32-bit words or as one 64-bit value; packing to 1
// keeps padding out of every record here.
union TDataBuff {
    uint8_t Data8[8];
    uint32_t Data32[2];
    int64_t Data64;
};

// Four bytes of ID, one of message type, one of DLC and eight of data: 14 bytes in all.
struct TCANMsg {
    uint32_t dwID = 0;
    uint8_t bMsgType = 0;
    uint8_t bDLC = 0;
    TDataBuff Data = {};
};

// Eight bytes: a 32-bit millisecond count, a 16-bit word for its overflow and a 16-bit microsecond
// part.
struct TCANTimestamp {
    uint32_t millis = 0;
    uint16_t millis_overflow = 0;
    uint16_t micros = 0;
};
#pragma pack(pop)

// The library's entry points take pointers to these records, so a change of size or offset fails
// the build instead of misreading memory.
static_assert(sizeof(TCANMsg) == 14, "TCANMsg is 14 bytes");
static_assert(offsetof(TCANMsg, bDLC) == 5 && offsetof(TCANMsg, Data) == 6, "TCANMsg layout");
static_assert(sizeof(TCANTimestamp) == 8, "TCANTimestamp is 8 bytes");

// Values count up from 0 in the order listed, so an entry may only be added at the end.
enum TTARVODevice {
    tarvo_unknown,
    tarvo_orvican,
    tarvo_isa,
    tarvo_dng,
    tarvo_pci,
    tarvo_usb,
    tarvo_usb2,
    tarvo_pccard,
    tarvo_1394
};

enum THwType { htNone, htDongle, htPluginCard, htUSB, ht1394, htPCCard };

enum TConnectionType { ctHardware, ctNet };

// As with the other enums, values are 0 to 3 in the order given.
enum TControllerOption { coUnknown, coError, coInactive, coActive };

// Error codes of the library (three bits of 0x1C00 form one field).
namespace can {
// Bus states are single bits and may be combined. kErrHwInUse, kErrIllHw and kErrIllClient are
// values of the 0x1C00 field; 0x1400 holds 0x0400's bit, so test them with the field masked and
// compared, not by a single bit.
constexpr uint32_t kErrOk = 0;
constexpr uint32_t kErrBusLight = 0x0004; // error warning
constexpr uint32_t kErrBusHeavy = 0x0008; // error passive
constexpr uint32_t kErrBusOff = 0x0010;
constexpr uint32_t kErrQRcvEmpty = 0x0020;
constexpr uint32_t kErrQXmtFull = 0x0080;
constexpr uint32_t kErrNoVxd = 0x0200;
constexpr uint32_t kErrHwInUse = 0x0400;
constexpr uint32_t kErrIllHw = 0x1400;
constexpr uint32_t kErrIllClient = 0x1C00;
constexpr uint32_t kErrResource = 0x2000;
} // namespace can

// Procedure types of the library's entry points.
using TCANSetDeviceName = uint32_t (*)(const char*);
using TCANGetDeviceName = uint32_t (*)(char*);
using TCANRegisterClient = uint32_t (*)(const char*, uint32_t, uint8_t*);
using TCANRegisterHardware = uint32_t (*)(uint8_t, uint16_t, uint16_t, uint32_t, uint16_t);
using TCANRegisterNet = uint32_t (*)(uint8_t, const char*, uint8_t, uint16_t);
using TCANRemoveNet = uint32_t (*)(uint8_t);
using TCANRemoveHardware = uint32_t (*)(uint8_t);
using TCANRemoveClient = uint32_t (*)(uint8_t);
using TCANConnectToNet = uint32_t (*)(uint8_t, const char*, uint8_t*);
using TCANDisconnectFromNet = uint32_t (*)(uint8_t, uint8_t);
using TCANRead = uint32_t (*)(uint8_t, TCANMsg*, uint8_t*, TCANTimestamp*);
using TCANReadMulti = uint32_t (*)(uint8_t, void*, int32_t, int32_t*);
using TCANWrite = uint32_t (*)(uint8_t, uint8_t, TCANMsg*, TCANTimestamp*);
using TCANGetSystemTime = uint32_t (*)(TCANTimestamp*);
using TCANStatus = uint32_t (*)(uint8_t);
using TCANRegisterMsg = uint32_t (*)(uint8_t, uint8_t, TCANMsg*, TCANMsg*);
using TCANGetErrText = uint32_t (*)(uint32_t, char*);
using TCANGetHwParam = uint32_t (*)(uint8_t, uint16_t, void*, uint16_t);
using TCANSetHwParam = uint32_t (*)(uint8_t, uint16_t, uint32_t);
using TCANGetNetParam = uint32_t (*)(uint8_t, uint16_t, void*, uint16_t);
using TCANResetClient = uint32_t (*)(uint8_t);
using TCANResetHardware = uint32_t (*)(uint8_t);
using TCANGetDriverName = uint32_t (*)(uint16_t, char*);
using TCANVersionInfo = uint32_t (*)(char*);
using TCANClaimModule = uint32_t (*)(uint8_t, uint8_t, uint16_t, char*);
using TCANReleaseModule = uint32_t (*)(uint8_t, uint8_t, uint16_t);
// Not in the driver table: libkelda2's wait for a received frame.
using TCANWaitForMessage = uint32_t (*)(uint8_t, uint32_t);
