#pragma once
// Whether the module's CAN controller (SJA1000 type, 16 MHz) can run a
// bus-timing code typed as its target bit rate. A code it can't run would
// leave the module unable to talk at any usual rate once configured.

#include <QString>
#include <cstdint>

namespace wizard {

// Empty when the module can run Code; otherwise why not, for the user:
// - a bit rate above 1 MBit/s (the highest rate of a CAN bus);
// - phase segment 2 (TSEG2) shorter than 2 time quanta, the controller's
//   information processing time;
// - a synchronisation jump width longer than either time segment.
QString TargetBusTimingProblem(uint16_t Code);

} // namespace wizard
