/*
 * Forwards each ICanPort call to a TTARVOComm client that may be given at construction, later
 * through SetClient, or never. Without a client, reads report an empty queue and writes an invalid
 * client. Handles are 0, claims fail with "no CAN connection", and no frame wait is offered.
 */
#pragma once
// The program's CAN client as the I/O object's port. The client may come
// later (a connection made by a transmission's first step): until then
// nothing is read or written.

#include "can/TTARVOComm.h"
#include "moduleio/CanPort.h"

class TCanClientPort : public ICanPort {
  public:
    TCanClientPort() = default;
    explicit TCanClientPort(TTARVOComm& Client) : m_pClient(&Client) {}
    void SetClient(TTARVOComm* Client) { m_pClient = Client; }

    uint32_t Read(TCANMsg& msg, uint8_t& hNet, TCANTimestamp& time) override {
        return m_pClient ? m_pClient->Read(msg, hNet, time) : can::kErrQRcvEmpty;
    }
    uint32_t Write(TCANMsg& msg, TCANTimestamp& time) override {
        return m_pClient ? m_pClient->Write(msg, time) : can::kErrIllClient;
    }
    uint8_t ClientHandle() const override { return m_pClient ? m_pClient->ClientHandle() : 0; }
    uint8_t NetHandle() const override { return m_pClient ? m_pClient->NetHandle() : 0; }
    bool ClaimModule(uint16_t Address, std::string& Holder) override {
        if (!m_pClient) {
            Holder = "no CAN connection";
            return false;
        }
        // A refusal that names no holder gets the driver's error text, so Holder is never left
        // empty when the claim fails.
        const uint32_t code = m_pClient->ClaimModule(Address, Holder);
        if (code != 0 && Holder.empty()) {
            char text[160] = {};
            m_pClient->GetErrorText(code, text);
            Holder = "the driver refuses: " + std::string(text);
        }
        return code == 0;
    }
    void ReleaseModule(uint16_t Address) override {
        if (m_pClient)
            m_pClient->ReleaseModule(Address);
    }
    TFrameWait FrameWait() const override {
        return m_pClient ? m_pClient->WaitForMessageEntry() : nullptr;
    }

  private:
    // Not owned; null until a client is set, and SetClient(nullptr) detaches it again.
    TTARVOComm* m_pClient = nullptr;
};
