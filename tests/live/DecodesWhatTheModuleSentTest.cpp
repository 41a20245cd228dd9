// The program's view of a configuration decodes exactly the values a
// simulated module, configured with it through the protocol, puts into its
// cyclic messages.

#include "../sim/SimTestBus.h"

#include "config/SymbolsObject.h"
#include "live/ChannelWatch.h"
#include "live/ConfigChannels.h"
#include "records/DetectNode.h"
#include "records/TransmitRecords.h"
#include "sim/SignalCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// Describes one configuration: a name that becomes the test's suffix, a change applied to the
// default symbols, and how many channels that change must leave enabled.
struct ConfigCase {
    const char* name;
    void (*edit)(TSymbolsObject&);
    int enabledChannels;
};

// Turns the symbols into transmit records for the module's number and address, then writes each
// record to the module over the bus. An ASSERT here returns only from this function, so the test
// checks HasConfiguration afterwards.
void Configure(simtest::SimTestBus& bus, TSymbolsObject& symbols, const sim::ModuleIdentity& id) {
    TSendConfig records;
    symbols.SetTransmission(&records, nullptr);
    symbols.SetMustSendAsExtended(id.TakesLongForm());
    TDetectNode node;
    node.SetModulNO(QString::number(id.moduleNo));
    node.SetTargetID(QString::number(id.Address()));
    symbols.SendConfig(&node);
    for (int32_t s = 0; s < records.ServiceCount(); ++s)
        for (int32_t r = 0; r < records.Service(s)->RecordCount(); ++r) {
            const TSendServiceRecord& record = *records.Service(s)->Record(r);
            ASSERT_EQ(bus.Write(id.Address(), record.RecordData().data(),
                                static_cast<uint16_t>(record.RecordSize())),
                      MURIX_WRITE_DONE);
        }
}

class DecodesWhatTheModuleSent : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(DecodesWhatTheModuleSent, EveryChannel) {
    simtest::SimTestBus bus;
    sim::ModuleIdentity identity;
    identity.moduleNo = 3;
    sim::FaultOptions options;
    options.seed = 42;
    // The seed 42 is given again to SimulatedTemperature below, where the expected temperatures
    // are computed.
    sim::SimulatedModule& module = bus.AddModule(identity, options);
    TSymbolsObject symbols(3, 4, 1, 8);
    GetParam().edit(symbols);
    Configure(bus, symbols, identity);
    ASSERT_TRUE(module.HasConfiguration());

    // The watch starts at the module's clock, so its silence and cycle times share the frames'
    // time base.
    live::ChannelWatch watch(live::ChannelsOf(symbols), module.NowMs());
    ASSERT_EQ(static_cast<int>(watch.Channels().size()), GetParam().enabledChannels);
    int64_t now = 0;                // the module's clock
    std::map<size_t, int> compared; // per channel
    // Runs for each cyclic frame the module sends, with the values it put into that frame. The
    // frame goes to the watch first, then each value is compared with what the watch decoded.
    module.SetOnCyclicSent([&](const sim::CanFrame& frame,
                               const std::vector<sim::SentValue>& sent) {
        now = module.NowMs();
        watch.Feed(frame.id, frame.extended, frame.remote, frame.length, frame.data.data(), now);
        for (const sim::SentValue& value : sent) {
            const sim::VariableEntry& variable =
                module.CommittedConfiguration().variables[value.variable];
            // The channel is looked up by variable name, because a disabled variable shifts
            // channel indices away from variable indices.
            size_t channel = 0;
            while (channel < watch.Channels().size() &&
                   watch.Channels()[channel].sName != variable.sName)
                ++channel;
            ASSERT_LT(channel, watch.Channels().size()) << qPrintable(variable.sName);
            // The channel must have been fed by this very frame, not by an earlier one.
            ASSERT_EQ(watch.State(channel).nLastMs, now) << qPrintable(variable.sName);
            EXPECT_EQ(watch.State(channel).dValue, value.value) << qPrintable(variable.sName);
            // And what was sent is the simulated temperature, to the signal's resolution.
            const double temperature = sim::SimulatedTemperature(variable.bIONo, now, 42);
            // The tolerance is half a scale step, so a scale of 0.5 allows 0.25 either way; the
            // extra 1e-9 covers rounding in the double arithmetic.
            EXPECT_NEAR(value.value, temperature, std::fabs(variable.Scale()) / 2 + 1e-9)
                << qPrintable(variable.sName);
            ++compared[channel];
        }
    });
    // 1500 steps of 1 ms give each channel many cycles, for example five at 300 ms and
    // seventy-five at 20 ms.
    for (int ms = 0; ms < 1500; ++ms)
        bus.Advance(1);
    now = module.NowMs();

    // This check comes before the loop below, because compared[i] there inserts a zero for any
    // missing channel.
    EXPECT_EQ(static_cast<int>(compared.size()), GetParam().enabledChannels);
    for (size_t i = 0; i < watch.Channels().size(); ++i) {
        // Each channel needs at least one less than the whole periods in 1500 ms: 4 at 300 ms, 74
        // at 20 ms.
        EXPECT_GE(compared[i], 1500 / watch.Channels()[i].nPeriodMs - 1)
            << qPrintable(watch.Channels()[i].Title());
        EXPECT_FALSE(watch.Silent(i, now)) << qPrintable(watch.Channels()[i].Title());
        // The cycle time measured is the module's.
        const int period = watch.Channels()[i].nPeriodMs;
        // The measured cycle must lie within 10 % of the configured one, so 300 ± 30 ms.
        EXPECT_NEAR(watch.State(i).stats.CycleMs(), period, period * 0.1)
            << qPrintable(watch.Channels()[i].Title());
        EXPECT_FALSE(watch.CycleOff(i)) << qPrintable(watch.Channels()[i].Title());
    }
    EXPECT_TRUE(watch.Silences(now).empty());
    EXPECT_TRUE(watch.NeverReceived().empty());
}

// Each case runs as its own test, named after ConfigCase::name through the last argument.
INSTANTIATE_TEST_SUITE_P(
    Configurations, DecodesWhatTheModuleSent,
    ::testing::Values(ConfigCase{"Default", [](TSymbolsObject&) {}, 12},
                      ConfigCase{"Edited",
                                 [](TSymbolsObject& s) {
                                     s.Symbol(0).nPeriod = 20;
                                     s.Symbol(1).nPeriod = 100;
                                     s.Symbol(1).nCanID = 0x2A1;
                                     s.Symbol(2).nPeriod = 50;
                                     s.Variable(0, 0).nDataFormat = 1; // Motorola, DBC start 7
                                     s.Variable(0, 0).nStart = 0;
                                     s.Variable(0, 1).nDataType = 0;
                                     s.Variable(0, 1).dScale = 0.1;
                                     s.Variable(0, 1).dOffset = -50.4; // the module takes -50
                                     s.Variable(0, 2).nDataFormat =
                                         1; // 12 bits from bit 7 of byte 4
                                     s.Variable(0, 2).nStart = 32;
                                     s.Variable(0, 2).nLength = 12;
                                     s.Variable(0, 2).dScale = 0.5;
                                     // Disabling 2B is why this case expects eleven channels.
                                     s.Variable(0, 3).fEnabled = false;
                                     s.Variable(1, 3).dScale = 0.03;
                                     s.Variable(1, 3).dOffset = 100;
                                     s.Variable(2, 0).dScale = -0.25;
                                     s.Variable(2, 1).nDataFormat = 1;
                                     s.Variable(2, 1).nStart = 16;
                                     s.Variable(2, 1).dScale = 0.01;
                                 },
                                 11},
                      ConfigCase{"ExtendedIdentifiers",
                                 [](TSymbolsObject& s) {
                                     // All three symbols become extended, each with a period of 40
                                     // ms.
                                     for (int i = 0; i < 3; ++i) {
                                         s.Symbol(i).fExtended = true;
                                         s.Symbol(i).nCanID = 0x18FF0100 + i;
                                         s.Symbol(i).nPeriod = 40;
                                     }
                                     s.Symbol(2).nCanID =
                                         0x100; // 29-bit, same number as an 11-bit one
                                     s.Variable(1, 0).nDataFormat = 1;
                                     s.Variable(1, 0).nStart = 0;
                                 },
                                 12}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
