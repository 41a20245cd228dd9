// Public C interface of the CAN driver package libkelda2.
//
// Every entry point returns a 32-bit error code (0 = success) built from the
// KELDA2_ERR_* bits. Handles are one byte, 0 meaning "none": hardware 1..255
// (legacy registrations 1..16), nets 1..32, clients 1..254. Text is
// zero-terminated 8-bit text.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct {
    uint32_t dwID;
    uint8_t bMsgType; // KELDA2_MSGTYPE_* bits; 0 = standard data frame
    uint8_t bDLC;
    uint8_t Data[8];
} Kelda2Msg;

typedef struct {
    uint32_t millis;
    uint16_t millis_overflow;
    uint16_t micros;
} Kelda2Timestamp;
#pragma pack(pop)

enum {
    KELDA2_MSGTYPE_RTR = 0x01,
    KELDA2_MSGTYPE_EXTENDED = 0x02,
};

enum {
    KELDA2_ERR_XMTFULL = 0x0001,
    KELDA2_ERR_OVERRUN = 0x0002,
    KELDA2_ERR_BUSLIGHT = 0x0004,
    KELDA2_ERR_BUSHEAVY = 0x0008,
    KELDA2_ERR_BUSOFF = 0x0010,
    KELDA2_ERR_QRCVEMPTY = 0x0020,
    KELDA2_ERR_QOVERRUN = 0x0040,
    KELDA2_ERR_QXMTFULL = 0x0080,
    KELDA2_ERR_REGTEST = 0x0100,
    KELDA2_ERR_NOVXD = 0x0200,
    KELDA2_ERR_HWINUSE = 0x0400,
    KELDA2_ERR_NETINUSE = 0x0800,
    KELDA2_ERR_ILLHW = 0x1400,
    KELDA2_ERR_ILLNET = 0x1800,
    KELDA2_ERR_ILLCLIENT = 0x1C00,
    KELDA2_ERR_RESOURCE = 0x2000,
    KELDA2_ERR_ILLPARAMTYPE = 0x4000,
    KELDA2_ERR_ILLPARAMVAL = 0x8000,
};

// Buffer sizes the library writes at most into buffers whose length it is
// not told (device, driver and version names; error texts).
enum {
    KELDA2_NAME_BUFFER = 33,
    KELDA2_ERRTEXT_BUFFER = 160,
    KELDA2_CLIENT_LIST = 33,
};

// The hardware parameter numbers, the classic ones and those of SocketCAN
// interfaces, are in can/HardwareParams.h.

#define KELDA2_API __attribute__((visibility("default")))

KELDA2_API uint32_t CAN_SetDeviceName(const char* lpszDevice);
KELDA2_API uint32_t CAN_GetDeviceName(char* szBuff);
KELDA2_API uint32_t CAN_RegisterClient(const char* lpszName, uint32_t hWnd, uint8_t* hClient);
KELDA2_API uint32_t CAN_RegisterHardware(uint8_t hHw, uint16_t wDriverNo, uint16_t wBusID,
                                         uint32_t dwPortBase, uint16_t wIntNo);
KELDA2_API uint32_t CAN_RegisterNet(uint8_t hNet, const char* lpszName, uint8_t hHw,
                                    uint16_t wBTR0BTR1);
KELDA2_API uint32_t CAN_RemoveNet(uint8_t hNet);
KELDA2_API uint32_t CAN_RemoveHardware(uint8_t hHw);
KELDA2_API uint32_t CAN_RemoveClient(uint8_t hClient);
KELDA2_API uint32_t CAN_ConnectToNet(uint8_t hClient, const char* lpszNetName, uint8_t* hNet);
KELDA2_API uint32_t CAN_DisconnectFromNet(uint8_t hClient, uint8_t hNet);
KELDA2_API uint32_t CAN_Read(uint8_t hClient, Kelda2Msg* MsgBuff, uint8_t* hNet,
                             Kelda2Timestamp* Time);
// Waits until a received frame waits for the client (0; also when the queue
// overflowed), at most dwTimeoutMs ms (QRCVEMPTY). It takes the place of the
// notification a driver package sends to the window given at registration:
// a program waits here in a thread of its own instead of polling CAN_Read.
// Not one of the driver table's entry points: look it up, it may be missing.
KELDA2_API uint32_t CAN_WaitForMessage(uint8_t hClient, uint32_t dwTimeoutMs);
// pMultiMsgBuff is an array of nMaxMsgCount Kelda2Msg records.
KELDA2_API uint32_t CAN_Read_Multi(uint8_t hClient, void* pMultiMsgBuff, int32_t nMaxMsgCount,
                                   int32_t* nMsgCount);
KELDA2_API uint32_t CAN_Write(uint8_t hClient, uint8_t hNet, Kelda2Msg* MsgBuff,
                              Kelda2Timestamp* SendTime);
KELDA2_API uint32_t CAN_GetSystemTime(Kelda2Timestamp* TimeBuff);
KELDA2_API uint32_t CAN_Status(uint8_t hHw);
KELDA2_API uint32_t CAN_RegisterMsg(uint8_t hClient, uint8_t hNet, Kelda2Msg* Msg1,
                                    Kelda2Msg* Msg2);
KELDA2_API uint32_t CAN_GetErrText(uint32_t dwError, char* lpszTextBuff);
KELDA2_API uint32_t CAN_GetHwParam(uint8_t hHw, uint16_t wParam, void* pBuff, uint16_t wBuffLen);
KELDA2_API uint32_t CAN_SetHwParam(uint8_t hHw, uint16_t wParam, uint32_t dwValue);
KELDA2_API uint32_t CAN_GetNetParam(uint8_t hNet, uint16_t wParam, void* pBuff, uint16_t wBuffLen);
KELDA2_API uint32_t CAN_ResetClient(uint8_t hClient);
KELDA2_API uint32_t CAN_ResetHardware(uint8_t hHw);
KELDA2_API uint32_t CAN_GetDriverName(uint16_t i, char* lpszNameBuff);
KELDA2_API uint32_t CAN_VersionInfo(char* lpszVersion);

// One writer per module. CAN_ClaimModule makes this client the only one that
// configures the module at protocol address wAddress on the bus of net hNet,
// until CAN_ReleaseModule or the end of the process. KELDA2_ERR_HWINUSE when
// another program's client has it; lpszHolder (KELDA2_ERRTEXT_BUFFER bytes,
// may be null) then names that client and its process.
KELDA2_API uint32_t CAN_ClaimModule(uint8_t hClient, uint8_t hNet, uint16_t wAddress,
                                    char* lpszHolder);
KELDA2_API uint32_t CAN_ReleaseModule(uint8_t hClient, uint8_t hNet, uint16_t wAddress);

#ifdef __cplusplus
}
#endif
