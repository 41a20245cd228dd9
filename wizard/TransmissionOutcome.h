#pragma once
// What the finish page says after a transmission: whether it succeeded, what
// the module holds in the transmission's own words, which module it was, the
// bit rate the module now runs at, and which messages it does not send.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace wizard {

struct TTransmissionOutcome {
    bool fSucceeded = false;
    // The transmission's statement of what the module holds ("The module
    // keeps its previous configuration."); empty when it made none.
    QString sModuleHolds;
    // The module configured, as the detection list shows it.
    QString sModuleType;
    QString sModuleNo;
    QString sTargetId;
    // The module's own bit rate and the bit rate of the bus it was reached on
    // (bus-timing values); the finish page says so when they differ.
    uint16_t wTargetBitrate = 0;
    uint16_t wBusBitrate = 0;
    // Messages with period 0: the module does not send them.
    QStringList NotSentMessages;
};

// The finish page's step caption, title and subtitle.
QString FinishCaption(const TTransmissionOutcome& Outcome);
QString FinishTitle(const TTransmissionOutcome& Outcome);
QString FinishSubTitle(const TTransmissionOutcome& Outcome);
// The finish page's text, with line breaks as "\n". LiveValues: the page
// offers its "Live values" button.
QString FinishText(const TTransmissionOutcome& Outcome, bool LiveValues);

// The last line of a transmission log that says what the module holds;
// empty when there is none.
QString ModuleHoldsStatement(const QStringList& LogLines);

} // namespace wizard
