#pragma once
// The program's CAN client as the I/O object's port.

#include "can/TTARVOComm.h"
#include "moduleio/CanPort.h"

class TCanClientPort : public ICanPort {
  public:
    explicit TCanClientPort(TTARVOComm& Client) : m_Client(Client) {}

    uint32_t Read(TCANMsg& msg, uint8_t& hNet, TCANTimestamp& time) override {
        return m_Client.Read(msg, hNet, time);
    }
    uint32_t Write(TCANMsg& msg, TCANTimestamp& time) override { return m_Client.Write(msg, time); }
    uint8_t ClientHandle() const override { return m_Client.ClientHandle(); }
    uint8_t NetHandle() const override { return m_Client.NetHandle(); }
    TFrameWait FrameWait() const override { return m_Client.WaitForMessageEntry(); }

  private:
    TTARVOComm& m_Client;
};
