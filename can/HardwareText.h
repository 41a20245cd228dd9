// The texts the hardware list shows for each CAN hardware of a driver family,
// built from the hardware parameters the driver reports.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TTARVOComm;

namespace can {

// Reads one numeric hardware parameter; nullopt when it does not read.
using HwParamReader = std::function<std::optional<uint32_t>(uint16_t wParam)>;

// The entry text of a hardware with this name and type code.
std::string HardwareItemText(const std::string& name, uint32_t typeCode,
                             const HwParamReader& param);

// "<name> at address 0378h, IRQ 7" - ISA cards and parallel-port dongles.
std::string LegacyHardwareText(const std::string& name, uint32_t port, uint32_t irq);

// The name (parameter 3) of hardware hHw of the selected driver; nullopt when
// the handle is not in use.
std::optional<std::string> HardwareName(TTARVOComm& comm, uint8_t hHw);
std::optional<uint32_t> HardwareParam(TTARVOComm& comm, uint8_t hHw, uint16_t wParam);

// The handles of the selected driver's hardware, ascending.
std::vector<uint8_t> HardwareHandles(TTARVOComm& comm);

// A text hardware parameter (up to hwparam::kLongText bytes); nullopt when it
// does not read.
std::optional<std::string> HardwareTextParam(TTARVOComm& comm, uint8_t hHw, uint16_t wParam);

// The entry text of hardware hHw of the selected driver; nullopt when the
// handle is not in use.
std::optional<std::string> HardwareItemText(TTARVOComm& comm, uint8_t hHw);

} // namespace can
