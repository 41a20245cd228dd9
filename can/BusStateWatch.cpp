#include "BusStateWatch.h"

#include "CanTypes.h"
#include "TTARVOClient.h"

namespace can {

TBusStateWatch::TBusStateWatch(TTARVOClient& client, TOnChange onChange, QObject* parent)
    : QObject(parent), m_Client(client), m_OnChange(std::move(onChange)) {
    connect(&m_Timer, &QTimer::timeout, this, &TBusStateWatch::Poll);
}

void TBusStateWatch::Start(int periodMs) {
    m_Interface = QString::fromStdString(m_Client.InterfaceName(m_Client.HwHandle()));
    m_State = 0;
    Poll();
    m_Timer.start(periodMs);
}

void TBusStateWatch::Stop() {
    m_Timer.stop();
}

void TBusStateWatch::Poll() {
    const uint32_t state = m_Client.BusState();
    if (state == m_State)
        return;
    m_State = state;
    if (m_OnChange)
        m_OnChange(
            QString::fromStdString(TTARVOClient::BusStateText(state, m_Interface.toStdString())),
            state);
}

bool TBusStateWatch::Fatal(uint32_t state) {
    return state == kErrBusOff || state == kErrIllHw;
}

QString TBusStateWatch::AbortLine() const {
    if (m_State == kErrIllHw)
        return QStringLiteral("Transmission abort: the CAN interface %1 is down or gone.")
            .arg(m_Interface.isEmpty() ? QStringLiteral("of the connection") : m_Interface);
    return QStringLiteral("Transmission abort: the CAN bus is off.");
}

} // namespace can
