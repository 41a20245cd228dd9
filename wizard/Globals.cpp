#include "wizard/Globals.h"

#include "TTARVOClient.h"
#include "config/SymbolsObject.h"
#include "moduleio/CanPort.h"
#include "moduleio/MURIXIO.h"
#include "records/TransmitRecords.h"

#include <memory>

TSymbolsObject* gSymbolsObject = nullptr;
TMURIXIO* gModuleIO = nullptr;
TSendConfig* gSendConfig = nullptr;
TSendContainer* gSendContainer = nullptr;
TTARVOClient* gCanClient = nullptr;

namespace wizard {

const char* const kCanClientName = "TARVO-RAVIK-Calvo";

namespace {

// The I/O object is created before the CAN client, so its port looks the
// client up on every call; without a client nothing is read or written.
class TGlobalCanPort : public ICanPort {
  public:
    uint32_t Read(TCANMsg& msg, uint8_t& hNet, TCANTimestamp& time) override {
        return gCanClient ? gCanClient->Read(msg, hNet, time) : can::kErrQRcvEmpty;
    }
    uint32_t Write(TCANMsg& msg, TCANTimestamp& time) override {
        return gCanClient ? gCanClient->Write(msg, time) : can::kErrIllClient;
    }
    uint8_t ClientHandle() const override { return gCanClient ? gCanClient->ClientHandle() : 0; }
    uint8_t NetHandle() const override { return gCanClient ? gCanClient->NetHandle() : 0; }
    TFrameWait FrameWait() const override {
        return gCanClient ? gCanClient->WaitForMessageEntry() : nullptr;
    }
};

TGlobalCanPort g_Port;

} // namespace

void CreateGlobalObjects() {
    if (!gSymbolsObject)
        gSymbolsObject = new TSymbolsObject(3, 4, 1, 8);
    if (!gModuleIO)
        gModuleIO = new TMURIXIO(gSymbolsObject->Hardware(), g_Port, true);
    if (!gSendConfig)
        gSendConfig = new TSendConfig;
    if (!gSendContainer)
        gSendContainer = new TSendContainer;
    gSymbolsObject->SetTransmission(gSendConfig, [](TSendConfig& Config, int32_t Count) {
        return gModuleIO && gModuleIO->SendConfig(&Config, Count);
    });
    gModuleIO->SetFinishedConfig(gSendConfig);
}

bool CreateCanClient(uint32_t hWnd) {
    if (!gCanClient)
        gCanClient = new TTARVOClient(kCanClientName, hWnd);
    return gCanClient->DriverInstalled();
}

void FreeGlobalObjects() {
    if (gCanClient) {
        std::unique_ptr<TTARVOClient> client(gCanClient);
        gCanClient = nullptr;
    }
    if (gModuleIO) {
        // Terminate stops the timer and the thread; deleting it here waits
        // for the thread, so that no pump step queued by it can reach the
        // configuration or the port after they are gone.
        std::unique_ptr<TMURIXIO> io(gModuleIO);
        gModuleIO = nullptr;
        io->SetOnDetectFinished(nullptr);
        io->SetOnProgressingOutput(nullptr);
        io->SetOnSendFinished(nullptr);
        io->SetOnNodeDetected(nullptr);
        io->SetProgressHandler(nullptr);
        io->Terminate();
    }
    if (gSymbolsObject)
        gSymbolsObject->SetTransmission(nullptr, nullptr);
    if (gSendConfig) {
        std::unique_ptr<TSendConfig> config(gSendConfig);
        gSendConfig = nullptr;
    }
    if (gSendContainer) {
        std::unique_ptr<TSendContainer> container(gSendContainer);
        gSendContainer = nullptr;
    }
    if (gSymbolsObject) {
        std::unique_ptr<TSymbolsObject> symbols(gSymbolsObject);
        gSymbolsObject = nullptr;
    }
}

} // namespace wizard
