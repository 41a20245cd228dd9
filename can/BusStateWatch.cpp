/*
 * Turns the driver's bus-event counters, or only its current bus state when the driver does not
 * count, into lines for the user. TBusStateWatch reads the client on Start and on each timer tick,
 * hands each reading to its TBusEventTrack, and passes every resulting report to the change
 * callback. The track keeps the last reported state, the counters last seen and what ended the
 * link. Reset must come before Step, so that counts from before the start are taken as already
 * seen.
 */
#include "BusStateWatch.h"

#include "CanTypes.h"
#include "TTARVOClient.h"

namespace can {

namespace {

// Any value other than the three error bits, 0 included, reads as error active; callers word
// kErrIllHw themselves.
QString stateLine(uint32_t state) {
    switch (state) {
    case kErrBusOff:
        return QStringLiteral("CAN bus state: bus off (BUSOFF)");
    case kErrBusHeavy:
        return QStringLiteral("CAN bus state: error passive (BUSHEAVY)");
    case kErrBusLight:
        return QStringLiteral("CAN bus state: error warning (BUSLIGHT)");
    default:
        return QStringLiteral("CAN bus state: error active");
    }
}

} // namespace

void TBusEventTrack::Reset(const hwparam::TBusEvents& Events, const QString& Interface) {
    // With no name the lines still read, as "CAN interface of the connection is down".
    m_Interface = Interface.isEmpty() ? QStringLiteral("of the connection") : Interface;
    m_State = 0;
    m_Loss = TBusLoss::None;
    m_Counted = true;
    m_Seen = Events;
    // The counters stay as the baseline, but state and link are taken as error active and up, so
    // the first Step reports a state or a lost link that already holds at the start.
    m_Seen.State = 0;
    m_Seen.Link = hwparam::lsUp;
}

void TBusEventTrack::Add(std::vector<TBusReport>& Reports, uint32_t State, const QString& Line) {
    m_State = State;
    Reports.push_back({Line, State});
}

std::vector<TBusReport> TBusEventTrack::Step(const hwparam::TBusEvents& Events) {
    std::vector<TBusReport> reports;
    if (Events.Link != hwparam::lsUp) {
        const TBusLoss loss = Events.Link == hwparam::lsGone       ? TBusLoss::InterfaceGone
                              : Events.Link == hwparam::lsHostGone ? TBusLoss::HostGone
                                                                   : TBusLoss::InterfaceDown;
        // The same loss is not told again on every poll; a different kind, such as down and then
        // gone, is told.
        if (m_State == kErrIllHw && loss == m_Loss)
            return reports;
        m_Loss = loss;
        Add(reports, kErrIllHw,
            loss == TBusLoss::HostGone ? QStringLiteral("The virtual CAN bus host is gone")
            : loss == TBusLoss::InterfaceGone
                ? QStringLiteral("CAN interface %1 is gone (driver removed or adapter unplugged)")
                      .arg(m_Interface)
                : QStringLiteral("CAN interface %1 is down").arg(m_Interface));
        return reports;
    }
    // Levels passed through since the last look are told in their order,
    // then the state the controller is in now.
    if (Events.Warnings != m_Seen.Warnings && m_State != kErrBusLight &&
        Events.State != kErrBusLight)
        Add(reports, kErrBusLight, stateLine(kErrBusLight));
    // A level line is skipped when that level is already reported or is the state now, because the
    // closing state line tells it: warnings 0 to 1 with state light gives one line, not two.
    if (Events.Passives != m_Seen.Passives && m_State != kErrBusHeavy &&
        Events.State != kErrBusHeavy)
        Add(reports, kErrBusHeavy, stateLine(kErrBusHeavy));
    // The loss is kept even when the controller has restarted since, so FatalNow still sees the
    // bus-off.
    if (Events.BusOffs != m_Seen.BusOffs) {
        m_Loss = TBusLoss::BusOff;
        if (Events.State != kErrBusOff)
            Add(reports, kErrBusOff, stateLine(kErrBusOff));
    }
    // This must be taken before m_Seen is overwritten.
    const bool restarted = Events.Restarts != m_Seen.Restarts;
    m_Seen = Events;
    // BusOffs 0 to 1 and Restarts 0 to 1 with State 0 give "bus off", then "error active (the
    // controller restarted after bus off)", in place of the plain state line.
    if (restarted && Events.State != kErrBusOff) {
        Add(reports, Events.State,
            stateLine(Events.State) + QStringLiteral(" (the controller restarted after bus off)"));
        return reports;
    }
    if (Events.State != m_State)
        Add(reports, Events.State, stateLine(Events.State));
    return reports;
}

std::vector<TBusReport> TBusEventTrack::StepState(uint32_t State) {
    // Without counters, down and gone cannot be told apart, and LossText words them as "down or
    // gone".
    m_Counted = false;
    std::vector<TBusReport> reports;
    if (State == m_State)
        return reports;
    // m_Loss is only set here, so a later state of 0 leaves the loss in place.
    if (State == kErrIllHw)
        m_Loss = TBusLoss::InterfaceDown;
    else if (State == kErrBusOff)
        m_Loss = TBusLoss::BusOff;
    Add(reports, State,
        State == kErrIllHw ? QStringLiteral("CAN interface %1 is down or gone").arg(m_Interface)
                           : stateLine(State));
    return reports;
}

QString TBusEventTrack::LossText() const {
    switch (m_Loss) {
    case TBusLoss::BusOff:
        return QStringLiteral("the CAN bus is off");
    case TBusLoss::InterfaceDown:
        return m_Counted ? QStringLiteral("the CAN interface %1 went down").arg(m_Interface)
                         : QStringLiteral("the CAN interface %1 is down or gone").arg(m_Interface);
    case TBusLoss::InterfaceGone:
        return QStringLiteral("the CAN interface %1 is gone").arg(m_Interface);
    case TBusLoss::HostGone:
        return QStringLiteral("the virtual CAN bus host is gone");
    case TBusLoss::None:
        break;
    }
    return QString();
}

TBusStateWatch::TBusStateWatch(TTARVOClient& client, TOnChange onChange, QObject* parent)
    : QObject(parent), m_Client(client), m_OnChange(std::move(onChange)) {
    connect(&m_Timer, &QTimer::timeout, this, &TBusStateWatch::Poll);
}

void TBusStateWatch::Start(int periodMs) {
    // Events before the start are not this run's.
    hwparam::TBusEvents events;
    // When the driver does not count, every Poll uses StepState.
    m_Counted = m_Client.BusEvents(events);
    m_Track.Reset(events, QString::fromStdString(m_Client.InterfaceName(m_Client.HwHandle())));
    // Polling at once reports a state that is already bad when the run begins.
    Poll();
    m_Timer.start(periodMs);
}

void TBusStateWatch::Stop() {
    m_Timer.stop();
}

void TBusStateWatch::Poll() {
    hwparam::TBusEvents events;
    // A counter read that fails falls back to the bare state for that poll only.
    const std::vector<TBusReport> reports = m_Counted && m_Client.BusEvents(events)
                                                ? m_Track.Step(events)
                                                : m_Track.StepState(m_Client.BusState());
    for (const TBusReport& report : reports)
        if (m_OnChange)
            m_OnChange(report.Line, report.State);
}

bool TBusStateWatch::Fatal(uint32_t state) {
    return state == kErrBusOff || state == kErrIllHw;
}

bool TBusStateWatch::FatalNow() {
    Poll();
    // Loss outlives a restart, so this stays true once the state is back to 0.
    return Fatal(State()) || Loss() != TBusLoss::None;
}

QString TBusStateWatch::AbortLine() const {
    const QString loss = LossText();
    // With no loss recorded, the line is worded as a bus-off.
    return QStringLiteral("Transmission abort: %1.")
        .arg(loss.isEmpty() ? QStringLiteral("the CAN bus is off") : loss);
}

} // namespace can
