// The lines a bus-state watch gives for what the driver counted: every event
// between two looks is told, in order, and a lost link is named.
#include "BusStateWatch.h"
#include "CanTypes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using can::hwparam::TBusEvents;

// Builds one driver snapshot with the link up by default. The four counters are running totals, so
// a track sees an event as a rise between two snapshots.
TBusEvents events(uint32_t state, uint32_t busOffs = 0, uint32_t restarts = 0,
                  uint32_t passives = 0, uint32_t warnings = 0,
                  uint32_t link = can::hwparam::lsUp) {
    TBusEvents e;
    e.State = state;
    e.Link = link;
    e.BusOffs = busOffs;
    e.Restarts = restarts;
    e.Passives = passives;
    e.Warnings = warnings;
    return e;
}

// Each case starts a fresh track from a snapshot with no events and feeds it its looks in turn.
// The lines from all looks are joined into one list before comparing, so their order across looks
// is checked too.
TEST(BusEventTrack, EveryEventBetweenTwoLooksIsTold) {
    struct Case {
        const char* what;
        std::vector<TBusEvents> looks;
        std::vector<std::string> lines;
        can::TBusLoss loss;
    };
    const std::string active = "CAN bus state: error active";
    const std::string off = "CAN bus state: bus off (BUSOFF)";
    const std::string restarted = active + " (the controller restarted after bus off)";
    // In the first case, BusOffs and Restarts both rise within one look. That yields the bus-off
    // line and then the restart line, even though State is already back to 0. In the "interface
    // down" case, the second down look adds no line.
    const Case cases[] = {
        {"bus-off and restart before the look",
         {events(0, 1, 1)},
         {off, restarted},
         can::TBusLoss::BusOff},
        {"bus-off seen, restart later",
         {events(can::kErrBusOff, 1), events(0, 1, 1)},
         {off, restarted},
         can::TBusLoss::BusOff},
        {"a warning over before the look",
         {events(0, 0, 0, 0, 1)},
         {"CAN bus state: error warning (BUSLIGHT)", active},
         can::TBusLoss::None},
        {"warning then passive, still passive",
         {events(can::kErrBusHeavy, 0, 0, 1, 1)},
         {"CAN bus state: error warning (BUSLIGHT)", "CAN bus state: error passive (BUSHEAVY)"},
         can::TBusLoss::None},
        {"interface down, told once",
         {events(0, 0, 0, 0, 0, can::hwparam::lsDown), events(0, 0, 0, 0, 0, can::hwparam::lsDown)},
         {"CAN interface can0 is down"},
         can::TBusLoss::InterfaceDown},
        {"interface gone",
         {events(0, 0, 0, 0, 0, can::hwparam::lsGone)},
         {"CAN interface can0 is gone (driver removed or adapter unplugged)"},
         can::TBusLoss::InterfaceGone},
        {"virtual bus host gone",
         {events(0, 0, 0, 0, 0, can::hwparam::lsHostGone)},
         {"The virtual CAN bus host is gone"},
         can::TBusLoss::HostGone},
        {"nothing happened", {events(0), events(0)}, {}, can::TBusLoss::None},
    };
    for (const Case& c : cases) {
        can::TBusEventTrack track;
        track.Reset(events(0), "can0");
        std::vector<std::string> lines;
        for (const TBusEvents& look : c.looks)
            for (const can::TBusReport& report : track.Step(look))
                lines.push_back(report.Line.toStdString());
        EXPECT_EQ(lines, c.lines) << c.what;
        EXPECT_EQ(track.Loss(), c.loss) << c.what;
    }
}

// Reset takes the counts already present as its baseline, so the same counts in the next look
// report nothing. Only the later rise of BusOffs and Restarts by one gives two reports, bus-off
// first, and that counts as a loss.
TEST(BusEventTrack, EventsBeforeTheStartAreNotThisRuns) {
    can::TBusEventTrack track;
    track.Reset(events(0, 3, 3, 2, 5), "can0");
    EXPECT_TRUE(track.Step(events(0, 3, 3, 2, 5)).empty());
    EXPECT_EQ(track.Loss(), can::TBusLoss::None);
    // A bus-off is fatal even when the controller is back before anyone looked.
    const auto reports = track.Step(events(0, 4, 4, 2, 5));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].State, can::kErrBusOff);
    EXPECT_EQ(track.LossText(), "the CAN bus is off");
}

// The text for each lost link names the interface passed to Reset, except for the virtual bus
// host, which has no interface name.
TEST(BusEventTrack, LossTextsNameWhatHappened) {
    struct Case {
        uint32_t link;
        const char* text;
    };
    const Case cases[] = {
        {can::hwparam::lsDown, "the CAN interface can0 went down"},
        {can::hwparam::lsGone, "the CAN interface can0 is gone"},
        {can::hwparam::lsHostGone, "the virtual CAN bus host is gone"},
    };
    for (const Case& c : cases) {
        can::TBusEventTrack track;
        track.Reset(events(0), "can0");
        track.Step(events(0, 0, 0, 0, 0, c.link));
        EXPECT_EQ(track.LossText().toStdString(), c.text);
    }
}

} // namespace
