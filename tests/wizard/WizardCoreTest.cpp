// The wizard's rules without widgets: page table, navigation, identifier and
// number texts of the channel grids.

#include "BusTimingText.h"
#include "wizard/ChannelFormat.h"
#include "wizard/TargetBusTiming.h"
#include "wizard/TransmissionOutcome.h"
#include "wizard/WizardPages.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace wizard;

// Records which operation ran and answers with a fixed result.
class FakeOperations : public IWizardOperations {
  public:
    // The value every operation returns; a test sets it to decide whether the page's check passes
    // or fails.
    bool result = true;
    // The names of the operations that ran, in call order, so a test can require exactly one call
    // or none.
    std::vector<std::string> calls;

    bool OpenConfiguration() override { return Call("open"); }
    bool SaveConfiguration() override { return Call("save"); }
    bool PrepareBitratePage() override { return Call("bitrate"); }
    bool StartDetection() override { return Call("detect"); }
    bool StartTransmission() override { return Call("transmit"); }
    bool ConfirmBackFromTemp() override { return Call("confirm"); }
    bool DisconnectHardware() override { return Call("disconnect"); }

  private:
    // Every override goes through here, so each operation is both recorded and answered with the
    // same fixed `result`.
    bool Call(const char* name) {
        calls.emplace_back(name);
        return result;
    }
};

// Covers page -1 through the last page with both answers. A page whose entry is "" must run
// nothing and never stop. Any other page must run exactly its one operation and stop only when
// that operation fails. For example, page 1 answering false gives calls {"open"} and stops = true.
TEST(WizardFlow, NextRunsEachPagesCheckAndStopsWhenItFails) {
    // Entry i names the operation that page i's Next must run; "" means none.
    const char* expected[kWizardPageCount] = {"",        "open",   "",         "", "save",
                                              "bitrate", "detect", "transmit", "", ""};
    for (int32_t page = -1; page < kWizardPageCount; ++page) {
        for (bool result : {true, false}) {
            FakeOperations ops;
            ops.result = result;
            const bool stops = NextStops(page, ops);
            // Page -1 lies outside the array, so it is treated as a page whose Next runs nothing.
            const std::string op = page < 0 ? "" : expected[page];
            SCOPED_TRACE(page);
            if (op.empty()) {
                EXPECT_TRUE(ops.calls.empty());
                EXPECT_FALSE(stops);
            } else {
                EXPECT_EQ(ops.calls, std::vector<std::string>{op});
                EXPECT_EQ(stops, !result);
            }
        }
    }
}

// With every operation answering false, only two pages act on Back. wpTemp asks for confirmation
// and wpBaudrate disconnects, and both stop. Every other page, -1 included, calls nothing and lets
// Back go on.
TEST(WizardFlow, BackAsksOnTemperatureAndDisconnectsOnBitRate) {
    for (int32_t page = -1; page < kWizardPageCount; ++page) {
        FakeOperations ops;
        ops.result = false;
        const bool stops = BackStops(page, ops);
        SCOPED_TRACE(page);
        if (page == wpTemp) {
            EXPECT_EQ(ops.calls, std::vector<std::string>{"confirm"});
            EXPECT_TRUE(stops);
        } else if (page == wpBaudrate) {
            EXPECT_EQ(ops.calls, std::vector<std::string>{"disconnect"});
            EXPECT_TRUE(stops);
        } else {
            EXPECT_TRUE(ops.calls.empty());
            EXPECT_FALSE(stops);
        }
    }
}

// From wpFinish, a jump to wpSend lands on wpDetect, while a jump to wpWelcome is kept. From
// wpDetect, wpSend is kept. Each short cut applies on its own page only.
TEST(WizardFlow, RedirectionAndShortCut) {
    EXPECT_EQ(RedirectPage(wpFinish, wpSend), wpDetect);
    EXPECT_EQ(RedirectPage(wpFinish, wpWelcome), wpWelcome);
    EXPECT_EQ(RedirectPage(wpDetect, wpSend), wpSend);
    for (int32_t page = -1; page < kWizardPageCount; ++page) {
        EXPECT_EQ(DetectShortCutApplies(page), page == wpDetect) << page;
        EXPECT_EQ(TransmitShortCutApplies(page), page == wpSend) << page;
    }
}

// Spot checks of single table entries. One past the last page throws std::out_of_range.
TEST(WizardFlow, PageTable) {
    EXPECT_STREQ(PageInfo(wpTemp).sSubTitle,
                 "Configure the parameters for the temperature inputs of the Thermocouple "
                 "module. ");
    EXPECT_TRUE(PageInfo(wpFinish).VisibleButtons.Contains(bkStart));
    EXPECT_FALSE(PageInfo(wpFinish).EnabledButtons.Contains(bkCancel));
    EXPECT_FALSE(PageInfo(wpWelcome).VisibleButtons.Contains(bkBack));
    // The page count itself is already out of range, so the table holds exactly pages 0 to
    // kWizardPageCount-1.
    EXPECT_THROW(PageInfo(kWizardPageCount), std::out_of_range);
}

// Identifiers are written in upper-case hex with an "h" suffix. Standard ones are padded to at
// least 3 digits and extended ones to 8. The width is a minimum: -1 shows all 8 digits of its
// 32-bit pattern even as a standard identifier.
TEST(ChannelTexts, IdentifierFormat) {
    EXPECT_EQ(FormatCanId(0x100, false), "100h");
    EXPECT_EQ(FormatCanId(0x14, false), "014h");
    EXPECT_EQ(FormatCanId(0x800, true), "00000800h");
    EXPECT_EQ(FormatCanId(0x1ABCDEF, true), "01ABCDEFh");
    EXPECT_EQ(FormatCanId(-1, false), "FFFFFFFFh");
}

// Identifiers are read as the column shows them: hex.
TEST(ChannelTexts, IdentifiersAreReadAsHex) {
    // Each case gives a text, whether it must be accepted, and the value it must give.
    const struct {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"100", true, 0x100},
        {"7FF", true, 0x7FF},
        {"7ffh", true, 0x7FF},
        {"7FFH", true, 0x7FF},
        {"$7FF", true, 0x7FF},
        {"0x7FF", true, 0x7FF},
        {" 800 h ", true, 0x800},
        {"1FFFFFFF", true, 0x1FFFFFFF},
        {"FFFFFFFF", true, 0xFFFFFFFF},
        {"100000000", false, 0},
        {"-1", false, 0},
        {"", false, 0},
        {"h", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"1.5", false, 0},
        {"12G", false, 0},
        {"$7FFh", false, 0},
        {"1h2", false, 0},
    };
    // The value is compared only for accepted texts; a refused text is checked for its answer
    // alone.
    for (const auto& c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(TryReadCanId(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Digits count as decimal unless they start with "$" or "0x", so bare "7FF" is refused. Hex is
// taken as a 32-bit pattern: "$FFFFFFFF" gives -1. Decimal outside the int32 range, and hex longer
// than 32 bits, are refused.
TEST(ChannelTexts, Integers) {
    const struct {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"100", true, 100},
        {"$7FF", true, 0x7FF},
        {"0x20", true, 0x20},
        {"-1", true, -1},
        {" 12 ", true, 12},
        {"$FFFFFFFF", true, -1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"$100000000", false, 0},
        {"7FF", false, 0},
        {"", false, 0},
        {"$", false, 0},
        {"--1", false, 0},
        {"1.5", false, 0},
    };
    for (const auto& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// The spin buttons reach only cycle times a message can have.
TEST(ChannelTexts, PeriodSteps) {
    // Each case is a start value, a step count (negative steps go down) and the expected result.
    const struct {
        int32_t value, steps, result;
    } cases[] = {{10, -1, 0},       {0, 1, 10},         {0, -1, 0},  {11, -1, 10}, {10, 1, 11},
                 {60000, 1, 60000}, {59999, 10, 60000}, {0, 10, 19}, {20, -15, 0}};
    // Steps skip 1 to 9 and clamp to 0 and 60000. For example, 0 plus 10 steps goes 0 to 10, then
    // nine more, giving 19. Likewise, 20 minus 15 steps stops at 0, and 59999 plus 10 steps stops
    // at 60000.
    for (const auto& c : cases)
        EXPECT_EQ(SteppedPeriod(c.value, c.steps), c.result) << c.value << " by " << c.steps;
    // The valid periods are 0 and 10 to 60000. Negatives, 1 to 9 and anything above 60000 are
    // invalid.
    for (int32_t v : {-1, 1, 9, 60001})
        EXPECT_FALSE(IsValidPeriod(v)) << v;
    for (int32_t v : {0, 10, 60000})
        EXPECT_TRUE(IsValidPeriod(v)) << v;
}

// The decimal separator comes from the given locale. "abc" and "inf" are refused, so only finite
// numbers pass.
TEST(ChannelTexts, FloatsFollowTheLocale) {
    const QLocale german(QLocale::German);
    const QLocale c(QLocale::C);
    double v = 0;
    EXPECT_TRUE(TryStrToFloat("0,125", german, v));
    EXPECT_DOUBLE_EQ(v, 0.125);
    EXPECT_TRUE(TryStrToFloat("0.125", c, v));
    EXPECT_FALSE(TryStrToFloat("abc", c, v));
    EXPECT_FALSE(TryStrToFloat("inf", c, v));
    // Group separators never count; "." is a decimal point everywhere.
    const QLocale english(QLocale::English);
    const QLocale french(QLocale::French);
    const struct {
        const QLocale* locale;
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {&english, "0,125", false, 0},
        {&english, "1,500", false, 0},
        {&c, "1,500", false, 0},
        {&german, "0.125", true, 0.125},
        {&german, "1.500", true, 1.5},
        {&german, "1.500,5", false, 0},
        {&french, "1 500", false, 0},
        {&french, "0,5", true, 0.5},
        {&english, " -2.5e3 ", true, -2500},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        // A sentinel value: a refused text must leave `v` unchanged, which is why the check falls
        // back to 7.
        v = 7;
        EXPECT_EQ(TryStrToFloat(k.text, *k.locale, v), k.ok);
        EXPECT_DOUBLE_EQ(v, k.ok ? k.value : 7);
    }
    // Output uses the locale's decimal separator, no group separators, and no trailing digits
    // beyond what the value needs.
    EXPECT_EQ(FormatFloat(-273.15, german), "-273,15");
    EXPECT_EQ(FormatFloat(12345678, c), "12345678");
    EXPECT_EQ(FormatFloat(0.1, c), "0.1");
}

// Every rate of the CAN page's list is one the module runs; codes beyond
// 1 MBit/s or with segments the controller can't time are refused.
TEST(TargetBusTiming, RefusesWhatTheControllerCannotRun) {
    // Every code in the standard list must give an empty problem text.
    for (uint16_t code : can::kStandardBusTimings)
        EXPECT_TRUE(TargetBusTimingProblem(code).isEmpty()) << code;
    const struct {
        uint16_t code;
        // The reason is a substring that the problem text must contain.
        const char* reason; // empty: runs
    } cases[] = {
        {0x0000, "1 MBit/s at most"},
        {0x0016, ""},
        {0x0100, "1 MBit/s at most"},
        {0x030F, "at least 2 time quanta"},
        {0xC31C, "jump width"},
        {0x4730, "jump width"},
        {0x4914, ""},
        {0x0123, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const QString problem = TargetBusTimingProblem(c.code);
        // An empty reason means the code must be accepted with no problem text.
        if (*c.reason == '\0')
            EXPECT_TRUE(problem.isEmpty()) << qPrintable(problem);
        else
            EXPECT_TRUE(problem.contains(c.reason)) << qPrintable(problem);
    }
    // The message opens with the code as four hex digits and the bit rate it works out to.
    EXPECT_TRUE(TargetBusTimingProblem(0x0000).startsWith(
        "The module can't run at bus timing 0000 (2.6667 MBit/s)"));
}

// The finish page's words come from the transmission: what the module holds
// is its last statement, and without one the page says it is not known.
TEST(FinishPage, SaysWhatTheTransmissionSaid) {
    // Only some lines count as a statement of what the module holds. Error, abort, blank and
    // finish lines are passed over. "Nothing was sent to it." comes back reworded to name the
    // module. A list with no such line gives an empty string.
    EXPECT_EQ(ModuleHoldsStatement({"- ERROR: sending \"x\" failed.",
                                    "The module may have taken this configuration or kept its "
                                    "previous one: transmit it again.",
                                    "Transmission abort.", " ", "All transmissions are finished."}),
              "The module may have taken this configuration or kept its previous one: transmit it "
              "again.");
    EXPECT_EQ(ModuleHoldsStatement({"Nothing was sent to it.", "Transmission abort."}),
              "Nothing was sent to the module.");
    EXPECT_EQ(ModuleHoldsStatement({"Transmission abort: the CAN bus is off."}), "");

    // Only the module fields are set, so this is the outcome as a failure carries it.
    TTransmissionOutcome failed;
    failed.sModuleType = "RAVIK-Riridurozovu1 CAN";
    failed.sModuleNo = "5";
    failed.sTargetId = "0x0605";
    EXPECT_EQ(FinishTitle(failed), "Configuration NOT transmitted");
    // The text names the module, its number and its target ID, and says what the module holds is
    // unknown. Called with false, it offers no 'Live values' hint.
    const QString unknown = FinishText(failed, false);
    EXPECT_TRUE(unknown.startsWith(
        "The wizard could NOT transmit the configuration to the Thermocouple module.\n\nModule: "
        "RAVIK-Riridurozovu1 CAN, module no. 5 (target ID 0x0605).\n\nThe transmission did not "
        "say what the module holds"))
        << qPrintable(unknown);
    EXPECT_FALSE(unknown.contains("Live values"));

    TTransmissionOutcome done = failed;
    done.fSucceeded = true;
    // Target and bus rate are equal, so the text must not announce a new rate.
    done.wTargetBitrate = done.wBusBitrate = 0x001C;
    // Messages the module will not send appear in a paragraph of their own.
    done.NotSentMessages = QStringList{"\"Temperature2\""};
    const QString text = FinishText(done, true);
    EXPECT_EQ(FinishTitle(done), "Configuration complete");
    EXPECT_FALSE(text.contains("now runs at")) << qPrintable(text);
    EXPECT_TRUE(text.contains("\n\nNot sent by the module (period 0): \"Temperature2\".\n\n"))
        << qPrintable(text);
    EXPECT_TRUE(text.contains("Click 'Live values' below to watch the values the module now "
                              "sends."));
}

} // namespace
