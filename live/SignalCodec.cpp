#include "live/SignalCodec.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace live {
namespace {

// The 8 data bytes as one number: Intel signals read it least significant
// byte first, Motorola signals most significant byte first. In the second
// form DBC bit b of byte k is bit (7 - k) * 8 + b, and a Motorola signal's
// bits run downwards from its most significant bit without gaps.
uint64_t LittleEndian(const uint8_t* data) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | data[i];
    return v;
}

uint64_t BigEndian(const uint8_t* data) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | data[i];
    return v;
}

void StoreLittleEndian(uint8_t* data, uint64_t v) {
    for (int i = 0; i < 8; ++i, v >>= 8)
        data[i] = static_cast<uint8_t>(v);
}

void StoreBigEndian(uint8_t* data, uint64_t v) {
    for (int i = 7; i >= 0; --i, v >>= 8)
        data[i] = static_cast<uint8_t>(v);
}

uint64_t Mask(int length) {
    return length >= 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
}

// Shift of the signal's least significant bit in the number of its byte order.
int Shift(const SignalLayout& layout) {
    if (!layout.fMotorola)
        return layout.nBitPos;
    const int msb = (7 - layout.nBitPos / 8) * 8 + layout.nBitPos % 8;
    return msb - (layout.nLength - 1);
}

} // namespace

bool SignalLayout::Valid() const {
    if (nLength < 1 || nLength > 64 || nBitPos < 0 || nBitPos > 63)
        return false;
    return fMotorola ? Shift(*this) >= 0 : nBitPos + nLength <= 64;
}

int SignalLayout::BytesNeeded() const {
    if (!fMotorola)
        return (nBitPos + nLength - 1) / 8 + 1;
    // The least significant bit lies in the last byte the signal touches.
    return 8 - Shift(*this) / 8;
}

int64_t ExtractRaw(const uint8_t* data, const SignalLayout& layout) {
    const uint64_t word = layout.fMotorola ? BigEndian(data) : LittleEndian(data);
    const uint64_t raw = (word >> Shift(layout)) & Mask(layout.nLength);
    if (layout.fSigned && layout.nLength < 64 && (raw >> (layout.nLength - 1)) & 1)
        return static_cast<int64_t>(raw | ~Mask(layout.nLength));
    return static_cast<int64_t>(raw);
}

void InsertRaw(uint8_t* data, const SignalLayout& layout, int64_t raw) {
    const int shift = Shift(layout);
    const uint64_t mask = Mask(layout.nLength) << shift;
    uint64_t word = layout.fMotorola ? BigEndian(data) : LittleEndian(data);
    word = (word & ~mask) | ((static_cast<uint64_t>(raw) << shift) & mask);
    if (layout.fMotorola)
        StoreBigEndian(data, word);
    else
        StoreLittleEndian(data, word);
}

int64_t ToRaw(double physical, const SignalLayout& layout) {
    if (layout.dScale == 0.0 || std::isnan(physical))
        return 0;
    const int length = std::clamp(layout.nLength, 1, 64);
    const double low = layout.fSigned ? -std::ldexp(1.0, length - 1) : 0.0;
    const double high =
        layout.fSigned ? std::ldexp(1.0, length - 1) - 1 : std::ldexp(1.0, length) - 1;
    const double raw = std::nearbyint((physical - layout.dOffset) / layout.dScale);
    if (raw <= low)
        return layout.fSigned ? std::numeric_limits<int64_t>::min() >> (64 - length) : 0;
    if (raw >= high) // 2^63 - 1 and 2^64 - 1 are not doubles: build the limit from bits
        return static_cast<int64_t>(Mask(layout.fSigned ? length - 1 : length));
    return static_cast<int64_t>(raw);
}

bool DecodeSignal(const uint8_t* data, int dlc, const SignalLayout& layout, double& value) {
    if (!layout.Valid() || dlc < layout.BytesNeeded())
        return false;
    value = ToPhysical(ExtractRaw(data, layout), layout);
    return true;
}

double EncodeSignal(uint8_t* data, const SignalLayout& layout, double physical) {
    if (!layout.Valid())
        return 0.0;
    const int64_t raw = ToRaw(physical, layout);
    InsertRaw(data, layout, raw);
    return ToPhysical(ExtractRaw(data, layout), layout);
}

} // namespace live
