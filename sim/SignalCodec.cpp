#include "sim/SignalCodec.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sim {
namespace {

// Bit positions (byte * 8 + bit) from the least significant bit upwards.
std::vector<int> SignalBits(const VariableEntry& signal) {
    std::vector<int> bits;
    const int length = signal.nLength;
    int position = signal.bByteIndex * 8 + signal.bBitIndex;
    if (signal.nDataFormat == 1) {
        std::vector<int> msbFirst;
        for (int i = 0; i < length; ++i) {
            msbFirst.push_back(position);
            position = position % 8 == 0 ? position + 15 : position - 1;
        }
        bits.assign(msbFirst.rbegin(), msbFirst.rend());
    } else {
        for (int i = 0; i < length; ++i)
            bits.push_back(position + i);
    }
    return bits;
}

} // namespace

void EncodeSignal(MessageData& data, const VariableEntry& signal, double physical) {
    const double scale = signal.Scale();
    const int length = std::clamp<int>(signal.nLength, 1, 64);
    double raw = scale != 0.0 ? std::nearbyint((physical - signal.nOffset) / scale) : 0.0;
    const bool isSigned = signal.nDataType == 1;
    const double low = isSigned ? -std::ldexp(1.0, length - 1) : 0.0;
    const double high = isSigned ? std::ldexp(1.0, length - 1) - 1 : std::ldexp(1.0, length) - 1;
    raw = std::clamp(raw, low, high);
    const uint64_t bitsValue = static_cast<uint64_t>(static_cast<int64_t>(raw));

    const std::vector<int> bits = SignalBits(signal);
    for (size_t i = 0; i < bits.size(); ++i) {
        const int position = bits[i];
        if (position < 0 || position >= 64)
            continue;
        const uint8_t mask = static_cast<uint8_t>(1u << (position % 8));
        if ((bitsValue >> i) & 1)
            data[static_cast<size_t>(position / 8)] |= mask;
        else
            data[static_cast<size_t>(position / 8)] &= static_cast<uint8_t>(~mask);
    }
}

double DecodeSignal(const MessageData& data, const VariableEntry& signal) {
    const std::vector<int> bits = SignalBits(signal);
    uint64_t raw = 0;
    for (size_t i = 0; i < bits.size(); ++i) {
        const int position = bits[i];
        if (position >= 0 && position < 64 && (data[static_cast<size_t>(position / 8)] >> (position % 8)) & 1)
            raw |= uint64_t{1} << i;
    }
    int64_t value = static_cast<int64_t>(raw);
    const size_t length = bits.size();
    if (signal.nDataType == 1 && length > 0 && length < 64 && (raw >> (length - 1)) & 1)
        value = static_cast<int64_t>(raw | (~uint64_t{0} << length));
    return static_cast<double>(value) * signal.Scale() + signal.nOffset;
}

double SimulatedTemperature(uint8_t ioNo, int64_t ms) {
    // Thermocouples slowly swing around a channel-specific level; reference
    // junctions stay near room temperature.
    const double seconds = static_cast<double>(ms) / 1000.0;
    if (ioNo >= 16)
        return 22.0 + 0.5 * (ioNo - 16) + 0.2 * std::sin(seconds / 7.0);
    return 100.0 + 25.0 * ioNo + 5.0 * std::sin(seconds / 3.0 + ioNo);
}

} // namespace sim
