#pragma once
// The I/O object's view of the CAN connection: read and write frames and the
// handles the protocol library is given. The program plugs in its CAN
// client; tests plug in a fake bus.

#include "can/CanTypes.h"

#include <cstdint>
#include <string>

class ICanPort {
  public:
    virtual ~ICanPort() = default;
    // 0 and a frame, or an error code (the receive queue is empty, ...).
    virtual uint32_t Read(TCANMsg& msg, uint8_t& hNet, TCANTimestamp& time) = 0;
    virtual uint32_t Write(TCANMsg& msg, TCANTimestamp& time) = 0;
    virtual uint8_t ClientHandle() const = 0;
    virtual uint8_t NetHandle() const = 0;
    // One writer per module: true when this program may configure the module
    // at Address now; otherwise false with who does in Holder.
    virtual bool ClaimModule(uint16_t /*Address*/, std::string& Holder) {
        Holder.clear();
        return true;
    }
    virtual void ReleaseModule(uint16_t /*Address*/) {}
    // A function that blocks the calling thread until a frame waits for
    // client hClient: 0 then, 0x0020 (receive queue empty) after TimeoutMs.
    // Null when the port can't wait. Asked on the owner's thread; the I/O
    // thread calls the function, which must stay valid for the whole run.
    using TFrameWait = uint32_t (*)(uint8_t hClient, uint32_t TimeoutMs);
    virtual TFrameWait FrameWait() const { return nullptr; }
};
