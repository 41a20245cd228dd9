#pragma once
// The program-wide objects: the configuration, the I/O object, the records to
// send and the CAN client. They live from the main form's start-up to its
// close and are created and released in a fixed order.

#include <cstdint>

class TSymbolsObject;
class TMURIXIO;
class TSendConfig;
class TSendContainer;
class TTARVOClient;

extern TSymbolsObject* gSymbolsObject;
extern TMURIXIO* gModuleIO;
extern TSendConfig* gSendConfig;
extern TSendContainer* gSendContainer;
extern TTARVOClient* gCanClient;

namespace wizard {

// Name the CAN client registers with the driver.
extern const char* const kCanClientName;

// Creates, in this order, the configuration (default thermocouple
// configuration), the I/O object (which takes the access key of the
// configuration's module type), the send configuration and the send
// container, and connects the configuration's transmission to the I/O
// object. The I/O object reaches the CAN bus through gCanClient once that
// exists. Does nothing for a global that is already set.
void CreateGlobalObjects();

// Creates the CAN client; hWnd must not be 0. False when the driver library
// could not be loaded (the client has told the user).
bool CreateCanClient(uint32_t hWnd);

// Releases each global that is set and clears it, in the order CAN client
// (disconnects), I/O object, send configuration, send container,
// configuration. The I/O object is asked to terminate and its thread has
// ended before the objects it works on go.
void FreeGlobalObjects();

} // namespace wizard
