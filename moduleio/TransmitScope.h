#pragma once
// The protocol library's transmit function carries no context: the I/O
// object whose library call is running is kept for the length of the call.

class TMURIXIO;

struct TTransmitScope {
    explicit TTransmitScope(TMURIXIO* io);
    ~TTransmitScope();
    TTransmitScope(const TTransmitScope&) = delete;
    TTransmitScope& operator=(const TTransmitScope&) = delete;

    static TMURIXIO* Current();

  private:
    TMURIXIO* m_previous;
};
