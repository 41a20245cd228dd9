#include "sim/SignalCodec.h"

#include <cmath>
#include <random>
#include <unordered_map>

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

namespace {

// A channel's curve: period and phase of its swing, its level and the swing's
// height, drawn in this order from an engine seeded by seed and channel.
struct Curve {
    double periodS;
    double phase;
    double level;
    double swing;
};

Curve DrawCurve(uint8_t ioNo, uint32_t seed) {
    // The engine's output sequence is fixed by the standard (unlike the
    // distributions), which keeps curves equal across standard libraries.
    std::mt19937 engine(seed * 1000003u + ioNo);
    const auto unit = [&engine] { return engine() / 4294967296.0; };
    Curve curve{};
    curve.periodS = 5.0 + 55.0 * unit();
    curve.phase = 2.0 * M_PI * unit();
    if (ioNo >= 16) { // reference junctions stay near room temperature
        curve.level = 18.0 + 12.0 * unit();
        curve.swing = 0.1 + 0.9 * unit();
    } else {
        curve.level = 20.0 + 380.0 * unit();
        curve.swing = 1.0 + 19.0 * unit();
    }
    return curve;
}

} // namespace

double SimulatedTemperature(uint8_t ioNo, int64_t ms, uint32_t seed) {
    // Seeding the engine costs far more than the curve itself, and a flooding
    // module asks for every channel thousands of times a second.
    thread_local std::unordered_map<uint64_t, Curve> curves;
    const uint64_t key = (static_cast<uint64_t>(seed) << 8) | ioNo;
    auto it = curves.find(key);
    if (it == curves.end())
        it = curves.emplace(key, DrawCurve(ioNo, seed)).first;
    const Curve& curve = it->second;
    const double seconds = static_cast<double>(ms) / 1000.0;
    const double wave = std::sin(2.0 * M_PI * seconds / curve.periodS + curve.phase);
    return curve.level + curve.swing * wave;
}

} // namespace sim
