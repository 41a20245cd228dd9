// MURIXB32: the MURIX configuration protocol engine. Plain code on the caller's context:
// no allocation, no globals, no locks, nothing from the C++ library (the shared library
// needs libc only).

#include "protocol/MURIXB32.h"

#include "common/VersionNote.h"

#include <string.h>

CALVO_EMBED_FILE_VERSION(1, 27, 2, 2);

namespace {

constexpr uint16_t kAddrMask = 0x3FFF;
constexpr uint16_t kPieceSize = 6;

uint8_t Checksum(const uint8_t* pData) {
    unsigned sum = 0;
    for (int i = 0; i < kPieceSize; ++i)
        sum += pData[i];
    return static_cast<uint8_t>(sum);
}

// Length of a frame follows from its kind alone.
uint8_t FrameLength(const MURIX_CONTROL* c) {
    if (!c->bTxCmd)
        return c->bTxAnswer ? 3 : 8;
    switch (c->bTxService) {
    case MURIX_SVC_DOWNLOAD_START:
        return 5;
    case MURIX_SVC_DOWNLOAD_ABORT:
    case MURIX_SVC_ERROR:
    case MURIX_SVC_BUSY:
    case MURIX_SVC_DOWNLOAD_END:
        return 3;
    default:
        return 8;
    }
}

// Encodes the transmit fields into a frame and hands it to the caller.
uint32_t SendTx(MURIX_CONTROL* c) {
    uint8_t data[8];
    const uint16_t addr = c->wTxAddr & kAddrMask;
    data[0] =
        static_cast<uint8_t>((c->bTxCmd ? 0x80 : 0) | (c->bTxAnswer ? 0x40 : 0) | (addr >> 8));
    data[1] = static_cast<uint8_t>(addr);
    if (c->bTxCmd && c->bTxService < MURIX_SVC_SHORT_FIRST) {
        data[2] = c->bTxService;
        memcpy(data + 3, c->aTxData, 5);
    } else {
        memcpy(data + 2, c->aTxData, 6);
    }
    if (!c->pfnTransmit)
        return 0;
    MURIX_FRAME frame;
    frame.wHandle = c->wTxHandle;
    frame.dwId = c->dwCanId;
    frame.bLen = FrameLength(c);
    frame.pData = data;
    return c->pfnTransmit(&frame);
}

// Command frame; bytes 3..7 (or 2..7 for codes >= 0x80) come from aTxData as set by caller.
uint32_t SendCommand(MURIX_CONTROL* c, uint8_t bAnswer, uint16_t wAddr, uint8_t bService,
                     uint16_t wHandle) {
    c->bTxCmd = 1;
    c->bTxAnswer = bAnswer;
    c->wTxAddr = wAddr;
    c->bTxService = bService;
    c->wTxHandle = wHandle;
    return SendTx(c);
}

// Data frame: bytes 2..7 = aTxData (a request) or byte 2 = aTxData[0] (an answer).
void SendData(MURIX_CONTROL* c, uint8_t bAnswer, uint16_t wAddr, uint16_t wHandle) {
    c->bTxCmd = 0;
    c->bTxAnswer = bAnswer;
    c->wTxAddr = wAddr;
    c->bTxService = c->aTxData[0];
    c->wTxHandle = wHandle;
    SendTx(c);
}

// Error or busy answer, with the handle of the frame that caused it.
void SendRefusal(MURIX_CONTROL* c, uint16_t wAddr, uint8_t bService) {
    SendCommand(c, 1, wAddr, bService, c->wRxHandle);
}

// Acknowledgement of a download start or end: the received command echoed as answer.
void SendCommandAck(MURIX_CONTROL* c) {
    memcpy(c->aTxData, c->aRxData, 5);
    SendCommand(c, 1, c->wOwnAddr, c->bRxService, c->wRxHandle);
}

bool IsOwnRequest(const MURIX_CONTROL* c) {
    return c->bRxCmd && !c->bRxAnswer && c->wRxAddr == c->wOwnAddr;
}

bool IsDetectMatch(const MURIX_CONTROL* c) {
    const unsigned code = c->aRxData[0] * 256u + c->aRxData[1];
    const unsigned mask = c->aRxData[2] * 256u + c->aRxData[3];
    return (code & mask) == (c->wOwnCode & mask);
}

uint16_t DetectAnswerDelay(uint16_t wAddr) {
    return static_cast<uint16_t>((wAddr & 0x0F) ^ (wAddr >> 4));
}

bool IsShortCommand(const MURIX_CONTROL* c) {
    // A record of length 0 has no first byte: whatever aBuffer[0] still holds must not turn
    // it into a short command.
    return c->wLength >= 1 && c->wLength <= kPieceSize && c->aBuffer[0] >= MURIX_SVC_SHORT_FIRST;
}

// Does the pending frame answer the frame last sent? Answers echo what they
// answer, so the echo is compared as far as it carries it: a short command's
// six bytes (with the transfer tag), a download start's length. An echo from
// another transfer or another writer then doesn't pass for ours.
bool IsAcceptedAnswer(const MURIX_CONTROL* c) {
    if (c->wRxAddr != c->wTxAddr || c->bRxCmd != c->bTxCmd || c->bRxAnswer != 1 ||
        c->bTxAnswer != 0)
        return false;
    if (!c->bRxCmd)
        return c->aRxData[0] == Checksum(c->aTxData);
    if (c->bRxService != c->bTxService)
        return false;
    if (c->bTxService >= MURIX_SVC_SHORT_FIRST)
        return memcmp(c->aRxData, c->aTxData, kPieceSize) == 0;
    if (c->bTxService == MURIX_SVC_DOWNLOAD_START)
        return c->aRxData[0] == c->aTxData[0] && c->aRxData[1] == c->aTxData[1];
    return true;
}

bool IsTargetRefusal(const MURIX_CONTROL* c, bool fBusyToo) {
    return c->bRxCmd && c->bRxAnswer && c->wRxAddr == c->wTargetAddr &&
           (c->bRxService == MURIX_SVC_ERROR || (fBusyToo && c->bRxService == MURIX_SVC_BUSY));
}

void StartWait(MURIX_CONTROL* c) {
    c->wTimer = MURIX_ANSWER_TIMEOUT;
    c->bPhase = 1;
    c->bWriteStatus = MURIX_WRITE_BUSY;
}

uint8_t EndWrite(MURIX_CONTROL* c, uint8_t bStatus) {
    c->bState = MURIX_STATE_IDLE;
    c->bWriteStatus = bStatus;
    return 0;
}

uint8_t KeepWriting(MURIX_CONTROL* c) {
    c->bWriteStatus = MURIX_WRITE_BUSY;
    return 1;
}

uint8_t ServeIdle(MURIX_CONTROL* c) {
    if (!c->bRxPending)
        return 0;
    c->bRxPending = 0;
    if (!c->bRxCmd)
        return 1;
    if (!c->bRxAnswer && c->bRxService == MURIX_SVC_DETECT && IsDetectMatch(c)) {
        c->wHandle = c->wRxHandle;
        c->wTimer = DetectAnswerDelay(c->wOwnAddr);
        c->bState = MURIX_STATE_DETECT_ANSWER;
        return 1;
    }
    if (!IsOwnRequest(c))
        return 1;
    if (c->bRxService == MURIX_SVC_DOWNLOAD_START) {
        const uint16_t wAnnounced = static_cast<uint16_t>(c->aRxData[0] * 256u + c->aRxData[1]);
        c->wLength = wAnnounced;
        if (wAnnounced > MURIX_MAX_RECORD) {
            SendRefusal(c, c->wRxAddr, MURIX_SVC_ERROR);
            return 0;
        }
        c->wOffset = 0;
        c->bPhase = 0;
        c->wTimer = MURIX_ANSWER_TIMEOUT;
        SendCommandAck(c);
        c->bState = MURIX_STATE_RECEIVING;
        return 1;
    }
    if (c->bRxService >= MURIX_SVC_SHORT_FIRST) {
        memcpy(c->aBuffer, c->aRxData, kPieceSize);
        c->wLength = kPieceSize;
        memcpy(c->aTxData, c->aRxData, kPieceSize);
        SendCommand(c, 1, c->wOwnAddr, c->bRxService, c->wRxHandle);
        c->bState = MURIX_STATE_HOLDING;
        return 0;
    }
    return 1;
}

// The writer stopped talking: tell it and drop the partial record. The error answer
// carries our own address; the address of whatever frame came last could name another
// node and break off that node's transfer.
uint8_t ReceiveTimedOut(MURIX_CONTROL* c) {
    SendRefusal(c, c->wOwnAddr, MURIX_SVC_ERROR);
    c->bState = MURIX_STATE_IDLE;
    return 0;
}

uint8_t ServeReceiving(MURIX_CONTROL* c) {
    if (c->wTimer == 0)
        return ReceiveTimedOut(c);
    if (!c->bRxPending)
        return 1;
    c->bRxPending = 0;
    if (c->bRxCmd) {
        if (IsOwnRequest(c) && c->bRxService == MURIX_SVC_DOWNLOAD_START) {
            SendRefusal(c, c->wRxAddr, MURIX_SVC_BUSY);
        } else if (IsOwnRequest(c) && c->bRxService == MURIX_SVC_DOWNLOAD_ABORT) {
            SendCommand(c, 1, c->wOwnAddr, MURIX_SVC_DOWNLOAD_ABORT, c->wRxHandle);
            c->bState = MURIX_STATE_IDLE;
            return 0;
        }
        return 1;
    }
    if (c->bRxAnswer || c->wRxAddr != c->wOwnAddr)
        return 1;
    // Only reachable with a context whose fields were changed from outside.
    if (c->wOffset > MURIX_BUFFER_SIZE - kPieceSize) {
        c->bState = MURIX_STATE_IDLE;
        return 0;
    }
    memcpy(c->aBuffer + c->wOffset, c->aRxData, kPieceSize);
    c->wOffset = static_cast<uint16_t>(c->wOffset + kPieceSize);
    c->wTimer = MURIX_ANSWER_TIMEOUT;
    c->aTxData[0] = Checksum(c->aRxData);
    SendData(c, 1, c->wOwnAddr, c->wRxHandle);
    if (c->wOffset >= c->wLength)
        c->bState = MURIX_STATE_WAIT_END;
    return 1;
}

uint8_t ServeWaitEnd(MURIX_CONTROL* c) {
    if (c->wTimer == 0)
        return ReceiveTimedOut(c);
    if (!c->bRxPending)
        return 1;
    c->bRxPending = 0;
    if (IsOwnRequest(c) && c->bRxService == MURIX_SVC_DOWNLOAD_END) {
        SendCommandAck(c);
        c->bState = MURIX_STATE_HOLDING;
        return 0;
    }
    return 1;
}

uint8_t ServeHolding(MURIX_CONTROL* c) {
    if (!c->bRxPending)
        return 0;
    c->bRxPending = 0;
    // The record in hand stays until it is fetched; a new download has to wait.
    if (IsOwnRequest(c) && c->bRxService == MURIX_SVC_DOWNLOAD_START)
        SendRefusal(c, c->wRxAddr, MURIX_SVC_BUSY);
    return 0;
}

uint8_t ServeWriteFirst(MURIX_CONTROL* c) {
    const bool fShort = IsShortCommand(c);
    if (c->bPhase == 0) {
        if (fShort) {
            memcpy(c->aTxData, c->aBuffer, kPieceSize);
            SendCommand(c, 0, c->wTargetAddr, c->aBuffer[0], c->wHandle);
        } else {
            c->aTxData[0] = static_cast<uint8_t>(c->wLength >> 8);
            c->aTxData[1] = static_cast<uint8_t>(c->wLength);
            SendCommand(c, 0, c->wTargetAddr, MURIX_SVC_DOWNLOAD_START, c->wHandle);
        }
        StartWait(c);
        return 1;
    }
    if (c->wTimer == 0) {
        if (!fShort)
            c->bPhase = 0;
        return EndWrite(c, MURIX_WRITE_FAILED);
    }
    if (!c->bRxPending)
        return KeepWriting(c);
    c->bRxPending = 0;
    if (IsAcceptedAnswer(c)) {
        if (fShort)
            return EndWrite(c, MURIX_WRITE_DONE);
        c->bPhase = 0;
        c->bState = MURIX_STATE_WRITE_DATA;
        return KeepWriting(c);
    }
    if (IsTargetRefusal(c, true))
        return EndWrite(c, MURIX_WRITE_REFUSED);
    return KeepWriting(c);
}

uint8_t ServeWriteData(MURIX_CONTROL* c) {
    if (c->bPhase == 0) {
        // Only reachable with a context whose fields were changed from outside.
        if (c->wOffset > MURIX_BUFFER_SIZE - kPieceSize)
            return EndWrite(c, MURIX_WRITE_REFUSED);
        memcpy(c->aTxData, c->aBuffer + c->wOffset, kPieceSize);
        SendData(c, 0, c->wTargetAddr, c->wHandle);
        StartWait(c);
        return 1;
    }
    if (c->wTimer == 0) {
        c->bPhase = 0;
        return EndWrite(c, MURIX_WRITE_REFUSED);
    }
    if (!c->bRxPending)
        return KeepWriting(c);
    c->bRxPending = 0;
    // A busy answer to a piece is no refusal: keep waiting for the checksum.
    if (IsTargetRefusal(c, false)) {
        c->bPhase = 0;
        return EndWrite(c, MURIX_WRITE_REFUSED);
    }
    if (IsAcceptedAnswer(c)) {
        c->wOffset = static_cast<uint16_t>(c->wOffset + kPieceSize);
        c->bPhase = 0;
        if (c->wOffset >= c->wLength)
            c->bState = MURIX_STATE_WRITE_END;
    }
    return KeepWriting(c);
}

uint8_t ServeWriteEnd(MURIX_CONTROL* c) {
    if (c->bPhase == 0) {
        SendCommand(c, 0, c->wTargetAddr, MURIX_SVC_DOWNLOAD_END, c->wHandle);
        StartWait(c);
        return 1;
    }
    if (c->wTimer == 0) {
        // The receiver may have the whole record or may have dropped it; only writing it
        // again settles that, so report "refused" (the caller repeats the record) rather
        // than "failed" (the caller gives up the transmission).
        c->bPhase = 0;
        return EndWrite(c, MURIX_WRITE_REFUSED);
    }
    if (!c->bRxPending)
        return KeepWriting(c);
    c->bRxPending = 0;
    if (IsAcceptedAnswer(c)) {
        c->bPhase = 0;
        return EndWrite(c, MURIX_WRITE_DONE);
    }
    if (IsTargetRefusal(c, false)) {
        c->bPhase = 0;
        return EndWrite(c, MURIX_WRITE_REFUSED);
    }
    return KeepWriting(c);
}

uint8_t ServeDetectAnswer(MURIX_CONTROL* c) {
    if (c->wTimer != 0)
        return 1;
    c->aTxData[0] = static_cast<uint8_t>(c->wOwnCode >> 8);
    c->aTxData[1] = static_cast<uint8_t>(c->wOwnCode);
    c->aTxData[2] = c->bNodeInfo;
    c->aTxData[3] = c->bFirmwareVersion;
    c->aTxData[4] = c->bProtocolVersion;
    SendCommand(c, 1, c->wOwnAddr, MURIX_SVC_DETECT, c->wHandle);
    c->bPhase = 0;
    c->bState = MURIX_STATE_IDLE;
    return 0;
}

} // namespace

extern "C" {

void MURIX_Init(MURIX_CONTROL* pCtl, uint16_t wOwnAddr, uint32_t dwCanId,
                MURIX_TRANSMIT pfnTransmit, uint8_t bFirmwareVersion, uint8_t bNodeInfo,
                uint8_t bProtocolVersion, uint16_t wOwnCode) {
    if (!pCtl)
        return;
    pCtl->pfnTransmit = pfnTransmit;
    pCtl->wOwnAddr = wOwnAddr;
    pCtl->dwCanId = dwCanId;
    pCtl->bFirmwareVersion = bFirmwareVersion;
    pCtl->bNodeInfo = bNodeInfo;
    pCtl->bProtocolVersion = bProtocolVersion;
    pCtl->wOwnCode = wOwnCode;
    pCtl->bState = MURIX_STATE_IDLE;
    pCtl->bPhase = 0;
    pCtl->bWriteStatus = MURIX_WRITE_DONE;
    pCtl->bRxPending = 0;
    pCtl->wTimer = 0;
    pCtl->bReserved326 = 0;
}

void MURIX_StepTimer(MURIX_CONTROL* pCtl, uint8_t bElapsed) {
    if (!pCtl)
        return;
    pCtl->wTimer = pCtl->wTimer > bElapsed ? static_cast<uint16_t>(pCtl->wTimer - bElapsed) : 0;
}

uint8_t MURIX_Write(MURIX_CONTROL* pCtl, uint16_t wHandle, uint16_t wTarget, const uint8_t* pData,
                    uint16_t wLen) {
    if (!pCtl || pCtl->bState != MURIX_STATE_IDLE || wLen > MURIX_MAX_RECORD ||
        (wLen > 0 && !pData))
        return 0;
    if (wLen > 0)
        memcpy(pCtl->aBuffer, pData, wLen);
    pCtl->wLength = wLen;
    pCtl->wHandle = wHandle;
    pCtl->wOffset = 0;
    pCtl->wTargetAddr = wTarget;
    pCtl->bState = MURIX_STATE_WRITE_FIRST;
    pCtl->bPhase = 0;
    return 1;
}

uint8_t MURIX_WriteStatus(const MURIX_CONTROL* pCtl) {
    return pCtl ? pCtl->bWriteStatus : static_cast<uint8_t>(MURIX_WRITE_DONE);
}

uint8_t* MURIX_Read(MURIX_CONTROL* pCtl, uint8_t* pDest, uint16_t* pLen) {
    if (!pCtl || pCtl->bState != MURIX_STATE_HOLDING)
        return nullptr;
    uint16_t wLen = pCtl->wLength;
    if (wLen > MURIX_BUFFER_SIZE)
        wLen = MURIX_BUFFER_SIZE;
    if (pLen)
        *pLen = wLen;
    pCtl->bState = MURIX_STATE_IDLE;
    pCtl->bPhase = 0;
    if (!pDest)
        return pCtl->aBuffer;
    memcpy(pDest, pCtl->aBuffer, wLen);
    return pDest;
}

void MURIX_RcvMessage(MURIX_CONTROL* pCtl, uint16_t wHandle, uint32_t dwId, uint8_t bLen,
                      uint8_t* pData) {
    if (!pData)
        return;
    if (bLen > 8)
        bLen = 8;
    memset(pData + bLen, 0, 8 - bLen);
    if (!pCtl || dwId != pCtl->dwCanId)
        return;
    pCtl->wRxHandle = wHandle;
    pCtl->bRxCmd = pData[0] >> 7;
    pCtl->bRxAnswer = (pData[0] >> 6) & 1;
    pCtl->wRxAddr = static_cast<uint16_t>((pData[0] & 0x3F) << 8 | pData[1]);
    pCtl->bRxService = pData[2];
    if (pCtl->bRxCmd && pData[2] < MURIX_SVC_SHORT_FIRST)
        memcpy(pCtl->aRxData, pData + 3, 5);
    else
        memcpy(pCtl->aRxData, pData + 2, 6);
    pCtl->bRxPending = 1;
}

uint8_t MURIX_Server(MURIX_CONTROL* pCtl) {
    if (!pCtl)
        return 0;
    switch (pCtl->bState) {
    case MURIX_STATE_IDLE:
        return ServeIdle(pCtl);
    case MURIX_STATE_RECEIVING:
        return ServeReceiving(pCtl);
    case MURIX_STATE_WAIT_END:
        return ServeWaitEnd(pCtl);
    case MURIX_STATE_HOLDING:
        return ServeHolding(pCtl);
    case MURIX_STATE_WRITE_FIRST:
        return ServeWriteFirst(pCtl);
    case MURIX_STATE_WRITE_DATA:
        return ServeWriteData(pCtl);
    case MURIX_STATE_WRITE_END:
        return ServeWriteEnd(pCtl);
    case MURIX_STATE_DETECT_ANSWER:
        return ServeDetectAnswer(pCtl);
    default:
        return 0;
    }
}

uint32_t MURIX_InitiateDETECT(MURIX_CONTROL* pCtl, uint16_t wHandle, uint16_t wCode,
                              uint16_t wMask) {
    if (!pCtl)
        return 0;
    pCtl->aTxData[0] = static_cast<uint8_t>(wCode >> 8);
    pCtl->aTxData[1] = static_cast<uint8_t>(wCode);
    pCtl->aTxData[2] = static_cast<uint8_t>(wMask >> 8);
    pCtl->aTxData[3] = static_cast<uint8_t>(wMask);
    return SendCommand(pCtl, 0, pCtl->wOwnAddr, MURIX_SVC_DETECT, wHandle);
}

uint16_t MURIX_DETECTAnswer(MURIX_CONTROL* pCtl, MURIX_DETECT_ANSWER* pAnswer) {
    if (!pCtl || !pCtl->bRxPending || !pCtl->bRxCmd || !pCtl->bRxAnswer ||
        pCtl->bRxService != MURIX_SVC_DETECT)
        return MURIX_NO_DETECT_ANSWER;
    pCtl->bRxPending = 0;
    if (pAnswer) {
        pAnswer->wCode = static_cast<uint16_t>(pCtl->aRxData[0] * 256u + pCtl->aRxData[1]);
        pAnswer->bNodeInfo = pCtl->aRxData[2];
        pAnswer->bFirmwareVersion = pCtl->aRxData[3];
        pAnswer->bProtocolVersion = pCtl->aRxData[4];
    }
    return pCtl->wRxAddr;
}

} // extern "C"
