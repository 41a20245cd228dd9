#pragma once
// The running simulator: its modules on one bus connection, their clock,
// the wire-time model and the state file.

#include "sim/BusLink.h"
#include "sim/ReplayingNode.h"
#include "sim/SimulatedModule.h"
#include "sim/SimulatorOptions.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

namespace sim {

class Simulator : public QObject {
    Q_OBJECT
  public:
    explicit Simulator(const SimulatorOptions& options, QObject* parent = nullptr);

    void Start();
    // False when the state file can't be written.
    bool WriteState(QString& error) const;

  signals:
    // The bus could not be opened at all; the program ends with an error.
    void busUnavailable(const QString& why);

  private:
    void Tick();
    void FromBus(const CanFrame& frame);
    void ToBus(const CanFrame& frame);
    void WireDelay(const CanFrame& frame) const;
    void Print(const QString& text) const;
    // What the modules committed before a restart, from the state file.
    void RestoreState();
    // Stops or kills the process at the chosen request to its modules.
    void CountRequest(const CanFrame& frame);

    SimulatorOptions m_options;
    std::vector<std::unique_ptr<SimulatedModule>> m_modules;
    BusLink* m_bus = nullptr;
    QTimer m_ticker;
    QElapsedTimer m_clock;
    int64_t m_lastMs = 0;
    bool m_everConnected = false;
    QString m_lastFailure;
    ReplayingNode m_replayer;
    int m_requests = 0;
};

} // namespace sim
