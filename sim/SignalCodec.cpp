#include "sim/SignalCodec.h"

#include <cmath>
#include <random>

namespace sim {

live::SignalLayout LayoutOf(const VariableEntry& signal) {
    live::SignalLayout layout;
    layout.nBitPos = signal.bByteIndex * 8 + signal.bBitIndex;
    layout.nLength = signal.nLength;
    layout.fSigned = signal.nDataType == 1;
    layout.fMotorola = signal.nDataFormat == 1;
    layout.dScale = signal.Scale();
    layout.dOffset = signal.nOffset;
    return layout;
}

double EncodeSignal(MessageData& data, const VariableEntry& signal, double physical) {
    return live::EncodeSignal(data.data(), LayoutOf(signal), physical);
}

double DecodeSignal(const MessageData& data, const VariableEntry& signal) {
    double value = 0.0;
    live::DecodeSignal(data.data(), static_cast<int>(data.size()), LayoutOf(signal), value);
    return value;
}

double SimulatedTemperature(uint8_t ioNo, int64_t ms, uint32_t seed) {
    // The engine's output sequence is fixed by the standard (unlike the
    // distributions), which keeps curves equal across standard libraries.
    std::mt19937 engine(seed * 1000003u + ioNo);
    const auto unit = [&engine] { return engine() / 4294967296.0; };
    const double seconds = static_cast<double>(ms) / 1000.0;
    const double periodS = 5.0 + 55.0 * unit();
    const double phase = 2.0 * M_PI * unit();
    const double wave = std::sin(2.0 * M_PI * seconds / periodS + phase);
    if (ioNo >= 16) // reference junctions stay near room temperature
        return 18.0 + 12.0 * unit() + (0.1 + 0.9 * unit()) * wave;
    return 20.0 + 380.0 * unit() + (1.0 + 19.0 * unit()) * wave;
}

} // namespace sim
