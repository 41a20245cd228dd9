#pragma once
/*
 * MURIXB32 - the MURIX configuration protocol (libmurixb32.so).
 *
 * The library owns nothing: the caller allocates one MURIX_CONTROL per protocol node,
 * feeds every received CAN frame with MURIX_RcvMessage, advances the countdown with
 * MURIX_StepTimer and calls MURIX_Server regularly. Frames go out synchronously through
 * the caller's transmit function, called from inside MURIX_Server and MURIX_InitiateDETECT.
 * All calls for one context must come from one thread; separate contexts are independent.
 *
 * Roles of one context:
 *   writer    MURIX_Write, then MURIX_Server until MURIX_WriteStatus is no longer 1
 *             (states 11 short command / download start, 12 pieces, 13 download end);
 *   receiver  records written to wOwnAddr are collected (states 1, 2) and held (state 3)
 *             until MURIX_Read fetches them;
 *   detection MURIX_InitiateDETECT broadcasts a request, MURIX_DETECTAnswer picks up the
 *             answers; an idle node whose code matches answers after its delay (state 101).
 *
 * Pump, in both roles (e.g. every 20 ms, and with 0 ms in between to move frames faster):
 *     MURIX_StepTimer(&ctl, elapsedMs);   (at most 255 per call)
 *     MURIX_Server(&ctl);
 *     for each received frame:
 *         MURIX_RcvMessage(&ctl, handle, id, len, data);
 *         MURIX_DETECTAnswer(&ctl, &answer);   (requester; 0xFFFF = not a DETECT answer)
 *         MURIX_Server(&ctl);
 * A module fetches each record with MURIX_Read once bState is MURIX_STATE_HOLDING; until
 * then it answers further downloads busy.
 *
 * Plain C interface (C calling convention), usable from C and C++.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define MURIX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define MURIX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if defined(__GNUC__)
#define MURIX_API __attribute__((visibility("default")))
#else
#define MURIX_API
#endif

/* Protocol constants. */
enum {
    MURIX_MAX_RECORD = 256,         /* largest record MURIX_Write and a receiver accept */
    MURIX_BUFFER_SIZE = 264,        /* aBuffer: a last 6-byte piece may run 2 bytes past 256 */
    MURIX_ANSWER_TIMEOUT = 3000,    /* ms of MURIX_StepTimer time every wait lasts */
    MURIX_NO_DETECT_ANSWER = 0xFFFF /* MURIX_DETECTAnswer: pending frame is no DETECT answer */
};

/* bState */
enum {
    MURIX_STATE_IDLE = 0,           /* accepts downloads and short commands, answers DETECT */
    MURIX_STATE_RECEIVING = 1,      /* download accepted, collecting 6-byte pieces */
    MURIX_STATE_WAIT_END = 2,       /* all announced bytes received, waiting for download end */
    MURIX_STATE_HOLDING = 3,        /* a complete record waits for MURIX_Read */
    MURIX_STATE_WRITE_FIRST = 11,   /* writing: short command or download start */
    MURIX_STATE_WRITE_DATA = 12,    /* writing: data pieces */
    MURIX_STATE_WRITE_END = 13,     /* writing: download end */
    MURIX_STATE_DETECT_ANSWER = 101 /* DETECT matched, waiting out the answer delay */
};

/* bWriteStatus, returned by MURIX_WriteStatus */
enum {
    MURIX_WRITE_DONE = 0,   /* no write running, or the last write was confirmed */
    MURIX_WRITE_BUSY = 1,   /* write in progress */
    MURIX_WRITE_FAILED = 2, /* first frame (short command / download start) not answered */
    MURIX_WRITE_REFUSED = 3 /* refused (error/busy), broken off, or a piece or the
                               download end not answered: write the record again */
};

/* Service codes (byte 2 of command frames). */
enum {
    MURIX_SVC_DOWNLOAD_START = 1, /* request bytes 3..4 = record length, high byte first */
    MURIX_SVC_DOWNLOAD_ABORT = 2,
    MURIX_SVC_ERROR = 3,
    MURIX_SVC_BUSY = 4,
    MURIX_SVC_DOWNLOAD_END = 5,
    MURIX_SVC_DETECT = 6,
    MURIX_SVC_SHORT_FIRST = 0x80 /* 0x80..0xFF: short command, the record's first byte */
};

/* A short command's record is six bytes, sent as they are and echoed as they are: the
 * service code (byte 0, 0x80..0xFF), the command (byte 1) and four bytes that carry a value
 * of the writer's choosing, the transfer tag. The writer gives every transfer its own tag, and
 * "Clear configuration" and "End configuration" of one transfer the same one, so that an echo
 * from another transfer (repeated on the bus, or another writer's) is not taken for ours and a
 * module can refuse an end whose clear it never saw. */
enum {
    MURIX_SHORT_COMMAND_SIZE = 6,
    MURIX_SHORT_TAG_OFFSET = 2, /* transfer tag: bytes 2..5, high byte first */
    MURIX_SHORT_TAG_SIZE = 4
};

/* Completes a short command record of two bytes (service code, command) with the transfer
 * tag to all six bytes; returns the length to write (6), or wLen for any other record. */
static inline uint16_t MURIX_TagShortCommand(uint8_t* pRecord, uint16_t wLen, uint32_t dwTag) {
    if (!pRecord || wLen != MURIX_SHORT_TAG_OFFSET || pRecord[0] < MURIX_SVC_SHORT_FIRST)
        return wLen;
    for (int i = 0; i < MURIX_SHORT_TAG_SIZE; ++i)
        pRecord[MURIX_SHORT_TAG_OFFSET + i] =
            (uint8_t)(dwTag >> (8 * (MURIX_SHORT_TAG_SIZE - 1 - i)));
    return MURIX_SHORT_COMMAND_SIZE;
}

/* The transfer tag of a six-byte short command record. */
static inline uint32_t MURIX_ShortCommandTag(const uint8_t* pRecord) {
    uint32_t dwTag = 0;
    for (int i = 0; i < MURIX_SHORT_TAG_SIZE; ++i)
        dwTag = (dwTag << 8) | pRecord[MURIX_SHORT_TAG_OFFSET + i];
    return dwTag;
}

/* Descriptor of one frame to send; lives on the library's stack for the call only. */
typedef struct MURIX_FRAME {
    uint16_t wHandle;     /* handle of the frame (the caller's, handed back) */
    uint32_t dwId;        /* CAN identifier (dwCanId), standard frame */
    uint8_t bLen;         /* 3..8 */
    const uint8_t* pData; /* 8 bytes; those at and after bLen are unspecified */
} MURIX_FRAME;

/* The caller's transmit function: writes the frame to the bus, returns its own status.
 * The library ignores the result except that MURIX_InitiateDETECT returns it. */
typedef uint32_t (*MURIX_TRANSMIT)(const MURIX_FRAME* pFrame);

#pragma pack(push, 1)
/* Protocol context: all protocol state of one node. Binding layout (packed,
 * little-endian); pfnTransmit is pointer-sized, so on 64-bit every later offset is
 * 4 more than on 32-bit (332 bytes instead of 328). A zeroed record plus MURIX_Init
 * is a valid idle node. */
typedef struct MURIX_CONTROL {
    MURIX_TRANSMIT pfnTransmit; /* MURIX_Init */
    uint16_t wOwnAddr;          /* own 14-bit node address */
    uint8_t bReserved6[2];
    uint32_t dwCanId;         /* identifier of all protocol frames; others are ignored */
    uint8_t bFirmwareVersion; /* version byte (major bits 7..5, minor 4..0), DETECT answer */
    uint8_t bNodeInfo;        /* info byte, DETECT answer */
    uint8_t bProtocolVersion; /* version byte, DETECT answer */
    uint8_t bState;           /* MURIX_STATE_* */
    uint8_t bPhase;           /* states 11..13: 0 = frame to send, 1 = answer awaited */
    uint8_t bReserved17;
    uint16_t wTargetAddr;               /* node the current record is written to */
    uint8_t aBuffer[MURIX_BUFFER_SIZE]; /* record being written or received */
    uint16_t wLength;                   /* record length */
    uint16_t wOffset;                   /* record bytes already transferred */
    uint8_t bWriteStatus;               /* MURIX_WRITE_* */
    uint8_t bReserved289;
    uint8_t bRxCmd;     /* last received frame: command bit */
    uint8_t bRxAnswer;  /* answer bit */
    uint16_t wRxAddr;   /* address */
    uint8_t bRxService; /* byte 2 */
    uint8_t aRxData[6]; /* bytes 3..7 (command < 0x80) or 2..7 (others) */
    uint8_t bReserved301;
    uint16_t wRxHandle; /* handle it was fed with */
    uint8_t bRxPending; /* 1 = a received frame waits to be consumed */
    uint8_t bReserved305;
    uint8_t bTxCmd;     /* last frame sent: command bit */
    uint8_t bTxAnswer;  /* answer bit */
    uint16_t wTxAddr;   /* address */
    uint8_t bTxService; /* byte 2 */
    uint8_t aTxData[6]; /* data bytes */
    uint8_t bReserved317;
    uint16_t wTxHandle; /* handle */
    uint16_t wHandle;   /* handle of the current write or pending DETECT answer */
    uint16_t wTimer;    /* countdown in ms */
    uint16_t wOwnCode;  /* own module code, matched against DETECT requests */
    uint8_t bReserved326;
    uint8_t bReserved327;
} MURIX_CONTROL;

/* Filled by MURIX_DETECTAnswer. */
typedef struct MURIX_DETECT_ANSWER {
    uint16_t wCode; /* module code of the answering node */
    uint8_t bNodeInfo;
    uint8_t bFirmwareVersion; /* version byte */
    uint8_t bProtocolVersion; /* version byte */
} MURIX_DETECT_ANSWER;
#pragma pack(pop)

#define MURIX_PTR_EXTRA (sizeof(void*) - 4)
#define MURIX_ASSERT_OFFSET(field, off)                                                            \
    MURIX_STATIC_ASSERT(offsetof(MURIX_CONTROL, field) == (off) + MURIX_PTR_EXTRA,                 \
                        "MURIX_CONTROL." #field " offset")
MURIX_STATIC_ASSERT(offsetof(MURIX_CONTROL, pfnTransmit) == 0, "MURIX_CONTROL.pfnTransmit");
MURIX_ASSERT_OFFSET(wOwnAddr, 4);
MURIX_ASSERT_OFFSET(bReserved6, 6);
MURIX_ASSERT_OFFSET(dwCanId, 8);
MURIX_ASSERT_OFFSET(bFirmwareVersion, 12);
MURIX_ASSERT_OFFSET(bNodeInfo, 13);
MURIX_ASSERT_OFFSET(bProtocolVersion, 14);
MURIX_ASSERT_OFFSET(bState, 15);
MURIX_ASSERT_OFFSET(bPhase, 16);
MURIX_ASSERT_OFFSET(bReserved17, 17);
MURIX_ASSERT_OFFSET(wTargetAddr, 18);
MURIX_ASSERT_OFFSET(aBuffer, 20);
MURIX_ASSERT_OFFSET(wLength, 284);
MURIX_ASSERT_OFFSET(wOffset, 286);
MURIX_ASSERT_OFFSET(bWriteStatus, 288);
MURIX_ASSERT_OFFSET(bReserved289, 289);
MURIX_ASSERT_OFFSET(bRxCmd, 290);
MURIX_ASSERT_OFFSET(bRxAnswer, 291);
MURIX_ASSERT_OFFSET(wRxAddr, 292);
MURIX_ASSERT_OFFSET(bRxService, 294);
MURIX_ASSERT_OFFSET(aRxData, 295);
MURIX_ASSERT_OFFSET(bReserved301, 301);
MURIX_ASSERT_OFFSET(wRxHandle, 302);
MURIX_ASSERT_OFFSET(bRxPending, 304);
MURIX_ASSERT_OFFSET(bReserved305, 305);
MURIX_ASSERT_OFFSET(bTxCmd, 306);
MURIX_ASSERT_OFFSET(bTxAnswer, 307);
MURIX_ASSERT_OFFSET(wTxAddr, 308);
MURIX_ASSERT_OFFSET(bTxService, 310);
MURIX_ASSERT_OFFSET(aTxData, 311);
MURIX_ASSERT_OFFSET(bReserved317, 317);
MURIX_ASSERT_OFFSET(wTxHandle, 318);
MURIX_ASSERT_OFFSET(wHandle, 320);
MURIX_ASSERT_OFFSET(wTimer, 322);
MURIX_ASSERT_OFFSET(wOwnCode, 324);
MURIX_ASSERT_OFFSET(bReserved326, 326);
MURIX_ASSERT_OFFSET(bReserved327, 327);
MURIX_STATIC_ASSERT(sizeof(MURIX_CONTROL) == 328 + MURIX_PTR_EXTRA, "MURIX_CONTROL size");
MURIX_STATIC_ASSERT(sizeof(MURIX_DETECT_ANSWER) == 5, "MURIX_DETECT_ANSWER size");
#undef MURIX_ASSERT_OFFSET

/* Stores the node's identity and transmit function and resets the protocol to idle
 * (state, phase, write status, pending frame, timer): a transfer in progress is dropped
 * without any frame. Buffers and frame fields are left as they are. */
MURIX_API void MURIX_Init(MURIX_CONTROL* pCtl, uint16_t wOwnAddr, uint32_t dwCanId,
                          MURIX_TRANSMIT pfnTransmit, uint8_t bFirmwareVersion, uint8_t bNodeInfo,
                          uint8_t bProtocolVersion, uint16_t wOwnCode);

/* Advances the countdown by bElapsed ms (it stops at 0); expiry acts at the next
 * MURIX_Server call. */
MURIX_API void MURIX_StepTimer(MURIX_CONTROL* pCtl, uint8_t bElapsed);

/* Starts writing wLen bytes of pData (copied at once) to node wTarget; every frame of the
 * write carries wHandle. Sends nothing yet (the first frame goes out at the next
 * MURIX_Server) and leaves the write status alone: clear it before the write.
 * Returns 1, or 0 with nothing changed when the context is not idle or wLen > 256.
 * A record of 1..6 bytes whose first byte is >= 0x80 goes out as one short command,
 * every other record as download start, 6-byte pieces and download end. */
MURIX_API uint8_t MURIX_Write(MURIX_CONTROL* pCtl, uint16_t wHandle, uint16_t wTarget,
                              const uint8_t* pData, uint16_t wLen);

/* Returns bWriteStatus: MURIX_WRITE_DONE, _BUSY, _FAILED or _REFUSED. */
MURIX_API uint8_t MURIX_WriteStatus(const MURIX_CONTROL* pCtl);

/* Fetches a record written to this node (state 3) and returns the context to idle.
 * Stores its length at *pLen; copies it to pDest and returns pDest, or, with pDest null,
 * returns aBuffer (valid until the next download into this context). Returns null and
 * changes nothing when no record is held. */
MURIX_API uint8_t* MURIX_Read(MURIX_CONTROL* pCtl, uint8_t* pDest, uint16_t* pLen);

/* Feeds one received CAN frame. pData is the caller's writable 8-byte array: bytes from
 * bLen (at most 8) on are zeroed. A frame with another identifier than dwCanId is ignored;
 * otherwise it is decoded into the mailbox (bRx... fields) with wHandle, replacing a frame
 * not yet consumed. Consume it with MURIX_DETECTAnswer and/or MURIX_Server before feeding
 * the next. */
MURIX_API void MURIX_RcvMessage(MURIX_CONTROL* pCtl, uint16_t wHandle, uint32_t dwId, uint8_t bLen,
                                uint8_t* pData);

/* One protocol step: consumes at most one received frame, sends at most one frame,
 * checks the countdown. Returns 1 while a transaction runs or when a frame was consumed
 * without ending anything, 0 when the context is or has just become idle or holds a
 * finished record. */
MURIX_API uint8_t MURIX_Server(MURIX_CONTROL* pCtl);

/* Broadcasts a DETECT request at once from wOwnAddr with handle wHandle: nodes with
 * (code & wMask) == (wOwnCode & wMask) answer (wMask 0: every idle node). Changes no
 * state, overwrites the transmit fields; returns the transmit function's result. */
MURIX_API uint32_t MURIX_InitiateDETECT(MURIX_CONTROL* pCtl, uint16_t wHandle, uint16_t wCode,
                                        uint16_t wMask);

/* If the pending frame is a DETECT answer, consumes it, fills *pAnswer (when not null)
 * and returns the answering node's address (<= 0x3FFF). Otherwise returns
 * MURIX_NO_DETECT_ANSWER and leaves the frame for MURIX_Server. Works in any state. */
MURIX_API uint16_t MURIX_DETECTAnswer(MURIX_CONTROL* pCtl, MURIX_DETECT_ANSWER* pAnswer);

#ifdef __cplusplus
}
#endif
