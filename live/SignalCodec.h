#pragma once
// Where a signal sits in the 8 data bytes of a CAN message and how its raw
// bits become a physical value, and back. One implementation for everything
// that reads or writes the module's cyclic messages: the live view, the
// command line and the simulated module.

#include <cstdint>

namespace live {

struct SignalLayout {
    // Bit position (byte * 8 + bit, bit 0 the least significant bit of a
    // byte) of the least significant bit for Intel signals, of the most
    // significant bit for Motorola signals.
    int nBitPos = 0;
    int nLength = 16; // 1..64
    bool fSigned = true;
    bool fMotorola = false;
    double dScale = 1.0;
    double dOffset = 0.0;

    // False when the signal does not fit into 8 bytes.
    bool Valid() const;
    // Number of data bytes a frame needs to carry the whole signal.
    int BytesNeeded() const;
};

// Raw bits of the signal, sign-extended for signed signals. The layout must
// be valid and data must hold 8 bytes.
int64_t ExtractRaw(const uint8_t* data, const SignalLayout& layout);
// Writes raw (its low nLength bits) into data, leaving the other bits alone.
void InsertRaw(uint8_t* data, const SignalLayout& layout, int64_t raw);

// physical = raw * scale + offset, the way the module computes its values.
// An unsigned 64-bit raw value arrives as its bits in raw.
inline double ToPhysical(int64_t raw, const SignalLayout& layout) {
    const double value =
        layout.fSigned ? static_cast<double>(raw) : static_cast<double>(static_cast<uint64_t>(raw));
    return value * layout.dScale + layout.dOffset;
}
// raw = (physical - offset) / scale, rounded to the nearest integer and
// clamped to the range the signal can carry; 0 for a scale of 0.
int64_t ToRaw(double physical, const SignalLayout& layout);

// Decodes the signal from a frame of dlc data bytes; false when the frame is
// too short to carry it or the layout is invalid.
bool DecodeSignal(const uint8_t* data, int dlc, const SignalLayout& layout, double& value);
// Encodes a physical value; returns the value the receiver will decode
// (rounded and clamped). data must hold 8 bytes.
double EncodeSignal(uint8_t* data, const SignalLayout& layout, double physical);

} // namespace live
