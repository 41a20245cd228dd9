// Watches the bus state of the client's connection while a detection or a
// transmission runs, and reports each change as a line for the user.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

class TTARVOClient;

namespace can {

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
    // Reads the state once and reports a change.
    void Poll();
    uint32_t State() const { return m_State; }
    // Bus off, or the interface is gone: nothing reaches the bus.
    static bool Fatal(uint32_t state);
    // The last line of a transmission that such a state ended.
    QString AbortLine() const;

  private:
    TTARVOClient& m_Client;
    TOnChange m_OnChange;
    QTimer m_Timer;
    uint32_t m_State = 0;
    QString m_Interface;
};

} // namespace can
