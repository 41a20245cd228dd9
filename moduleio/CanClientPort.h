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
    bool ClaimModule(uint16_t Address, std::string& Holder) override {
        const uint32_t code = m_Client.ClaimModule(Address, Holder);
        if (code != 0 && Holder.empty()) {
            char text[160] = {};
            m_Client.GetErrorText(code, text);
            Holder = "the driver refuses: " + std::string(text);
        }
        return code == 0;
    }
    void ReleaseModule(uint16_t Address) override { m_Client.ReleaseModule(Address); }
    TFrameWait FrameWait() const override { return m_Client.WaitForMessageEntry(); }

  private:
    TTARVOComm& m_Client;
};
