// Watches the bus state of the client's connection while a detection or a
// transmission runs, and reports each change as a line for the user. Bus
// events are counted by the driver as they happen, so one that is over again
// before the next look (a bus-off and the controller's restart) is still told.
#pragma once

#include "HardwareParams.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <vector>

class TTARVOClient;

namespace can {

// What ended the connection to the bus, when something did.
enum class TBusLoss { None, BusOff, InterfaceDown, InterfaceGone, HostGone };

struct TBusReport {
    QString Line;
    uint32_t State; // 0, kErrBusLight, kErrBusHeavy, kErrBusOff or kErrIllHw
};

// Turns what the driver counted into the lines a user reads, in the order
// things happened, from the counts at Reset on.
class TBusEventTrack {
  public:
    void Reset(const hwparam::TBusEvents& Events, const QString& Interface);
    std::vector<TBusReport> Step(const hwparam::TBusEvents& Events);
    // A driver that does not count: only the state it reports now.
    std::vector<TBusReport> StepState(uint32_t State);
    uint32_t State() const { return m_State; }
    TBusLoss Loss() const { return m_Loss; }
    QString LossText() const;

  private:
    void Add(std::vector<TBusReport>& Reports, uint32_t State, const QString& Line);

    QString m_Interface;
    uint32_t m_State = 0;
    TBusLoss m_Loss = TBusLoss::None;
    bool m_Counted = true;
    hwparam::TBusEvents m_Seen;
};

class TBusStateWatch : public QObject {
  public:
    // Called with the line for the user and the new state (0, kErrBusLight,
    // kErrBusHeavy, kErrBusOff or kErrIllHw).
    using TOnChange = std::function<void(const QString& line, uint32_t state)>;

    TBusStateWatch(TTARVOClient& client, TOnChange onChange, QObject* parent = nullptr);

    // Reads the state now (reporting it unless the bus is error active) and
    // then every periodMs.
    void Start(int periodMs = 100);
    void Stop();
    // Reads the state once and reports what changed.
    void Poll();
    uint32_t State() const { return m_Track.State(); }
    // Bus off, or the link is lost: nothing reaches the bus.
    static bool Fatal(uint32_t state);
    // Reads the state now: true when the link is lost or the bus went off
    // since Start (also when the controller has restarted since). A step that
    // starts asks this, so a state that is already fatal is acted on, not
    // only a change.
    bool FatalNow();
    // What ended the connection to the bus; None while nothing did.
    TBusLoss Loss() const { return m_Track.Loss(); }
    // "the CAN interface can0 went down", "the CAN bus is off".
    QString LossText() const { return m_Track.LossText(); }
    // The last line of a transmission that such a state ended.
    QString AbortLine() const;

  private:
    TTARVOClient& m_Client;
    TOnChange m_OnChange;
    QTimer m_Timer;
    TBusEventTrack m_Track;
    bool m_Counted = false; // the driver counts bus events
};

} // namespace can
