/*
 * Builds the finish page's caption, title, subtitle and body from a TTransmissionOutcome, and
 * pulls the module-state sentence out of a transmission log for sModuleHolds. FinishText stacks
 * its paragraphs in a fixed order that differs for success and failure, then appends the same
 * navigation help in both cases.
 */
#include "wizard/TransmissionOutcome.h"

#include "BusTimingText.h"

namespace wizard {

namespace {

const char* const kSucceeded =
    "The wizard has successfully transmitted the configuration to the Thermocouple module.";
const char* const kFailed =
    "The wizard could NOT transmit the configuration to the Thermocouple module.";
const char* const kHoldsUnknown =
    "The transmission did not say what the module holds: it may keep its previous configuration "
    "or have taken part of this one. Transmit it again.";
const char* const kFinishHelp =
    "Click 'Start' to jump to '1. Welcome'.\n\nClick 'Back' to jump to '8. Module "
    "Detection'.\n\n\nClick 'Finish' to close the 'Calvo' wizard.";

QString ModuleText(const TTransmissionOutcome& Outcome) {
    // Without a module number nothing is said about the module, even when the type or target ID is
    // set; with type "X", number "3" and target ID "5" the text is "X, module no. 3 (target ID
    // 5)".
    if (Outcome.sModuleNo.isEmpty())
        return QString();
    QString text = QStringLiteral("%1, module no. %2").arg(Outcome.sModuleType, Outcome.sModuleNo);
    if (!Outcome.sTargetId.isEmpty())
        text += QStringLiteral(" (target ID %1)").arg(Outcome.sTargetId);
    return text;
}

bool NewBitrate(const TTransmissionOutcome& Outcome) {
    // A target rate of 0 counts as unknown and never triggers the new-rate note.
    return Outcome.wTargetBitrate != 0 && Outcome.wTargetBitrate != Outcome.wBusBitrate;
}

} // namespace

QString FinishCaption(const TTransmissionOutcome& Outcome) {
    // On success this equals the finish page's static caption "10. Configuration complete".
    return QStringLiteral("10. ") + FinishTitle(Outcome);
}

QString FinishTitle(const TTransmissionOutcome& Outcome) {
    return Outcome.fSucceeded ? QStringLiteral("Configuration complete")
                              : QStringLiteral("Configuration NOT transmitted");
}

QString FinishSubTitle(const TTransmissionOutcome& Outcome) {
    return Outcome.fSucceeded
               ? QStringLiteral("The wizard has finished the configuration.")
               : QStringLiteral(
                     "The configuration was not transmitted to the Thermocouple module.");
}

QString FinishText(const TTransmissionOutcome& Outcome, bool LiveValues) {
    QStringList parts;
    const QString module = ModuleText(Outcome);
    if (Outcome.fSucceeded) {
        parts << QString::fromLatin1(kSucceeded);
        if (!module.isEmpty())
            parts << QStringLiteral("Module configured: %1.").arg(module);
        if (NewBitrate(Outcome))
            parts << QStringLiteral("The module now runs at %1 on its bus (this bus runs at %2): "
                                    "bring the bus and the CAN interface ('6. CAN Connection') "
                                    "to %1 to reach the module again.")
                         .arg(can::BitRateText(Outcome.wTargetBitrate),
                              can::BitRateText(Outcome.wBusBitrate));
        if (!Outcome.NotSentMessages.isEmpty())
            parts << QStringLiteral("Not sent by the module (period 0): %1.")
                         .arg(Outcome.NotSentMessages.join(QStringLiteral(", ")));
        // The hint names the target rate only when NewBitrate holds, which matches the bit-rate
        // note above it.
        if (LiveValues)
            parts << (NewBitrate(Outcome)
                          ? QStringLiteral("Click 'Live values' below to watch the values the "
                                           "module sends once the bus runs at %1.")
                                .arg(can::BitRateText(Outcome.wTargetBitrate))
                          : QStringLiteral(
                                "Click 'Live values' below to watch the values the module now "
                                "sends."));
    } else {
        parts << QString::fromLatin1(kFailed);
        if (!module.isEmpty())
            parts << QStringLiteral("Module: %1.").arg(module);
        // A failure always ends with a statement of what the module holds, and falls back to the
        // generic warning when the log gave none.
        parts << (Outcome.sModuleHolds.isEmpty() ? QString::fromLatin1(kHoldsUnknown)
                                                 : Outcome.sModuleHolds);
    }
    // Paragraphs are separated by one blank line and the help by two, as in "A\n\nB\n\n\nClick
    // 'Start'...".
    return parts.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n\n") +
           QString::fromLatin1(kFinishHelp);
}

QString ModuleHoldsStatement(const QStringList& LogLines) {
    // Scanning from the end returns the last matching line; an empty log, or one with no match,
    // gives an empty string.
    for (auto line = LogLines.crbegin(); line != LogLines.crend(); ++line) {
        const QString t = line->trimmed();
        if (t.startsWith(QLatin1String("The module ")))
            return t;
        // This line has no subject of its own, so it is reworded to name the module.
        if (t == QLatin1String("Nothing was sent to it."))
            return QStringLiteral("Nothing was sent to the module.");
    }
    return QString();
}

} // namespace wizard
