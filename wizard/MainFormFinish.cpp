// The finish page: what the transmission achieved, for which module, at
// which bit rate the module now runs, and the way on (Live values, Start,
// Back, Finish). A failure shows as one: title, picture, text and the
// transmission's progress bar.

#include "TTARVOClient.h"
#include "components/TorviWizardPage.h"
#include "config/SymbolsObject.h"
#include "moduleio/MURIXIO.h"
#include "moduleio/TransmitWorkflow.h"
#include "wizard/Globals.h"
#include "wizard/LabelText.h"
#include "wizard/MainForm.h"
#include "wizard/TransmissionOutcome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The same red is used for the failure disc over the picture and for the failed progress bar.
const QColor kFailureRed(0xC0, 0x10, 0x10);

} // namespace

// The result text and the Live values button sit in a left column that takes all spare width, with
// the module picture at the bottom right.
void TMainForm::BuildFinishPage(TorviWizardPage* Page) {
    auto* layout = new QHBoxLayout(Page);
    layout->setContentsMargins(16, 20, 16, 12);
    layout->setSpacing(16);
    auto* column = new QVBoxLayout();
    column->setSpacing(12);
    m_lbFinishText = new QLabel(Page);
    m_lbFinishText->setObjectName(QStringLiteral("lbFinishText"));
    m_lbFinishText->setWordWrap(true);
    m_lbFinishText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lbFinishText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label starts with only its heading; ShowFinishPage fills in the text.
    wizard::ShowLabelText(m_lbFinishText, QStringLiteral("Result"), QString());
    column->addWidget(m_lbFinishText);
    // The button sits right under the text that names it.
    AddLiveValuesHook(Page, column);
    column->addStretch(1);
    layout->addLayout(column, 1);
    m_imgFinish = new QLabel(Page);
    m_imgFinish->setObjectName(QStringLiteral("imgFinish"));
    m_imgFinish->setPixmap(WizardPicture());
    m_imgFinish->setAccessibleName(QStringLiteral("Thermocouple module"));
    layout->addWidget(m_imgFinish, 0, Qt::AlignRight | Qt::AlignBottom);
}

// The disc is centred at (52, 56) in pixmap pixels with radius 30 and a 3-pixel white rim, and
// each arm of the cross reaches 13 pixels from the centre along both axes.
QPixmap TMainForm::FailurePicture() {
    QPixmap pixmap = WizardPicture();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A red disc with a white cross over the module.
    const QPointF centre(52, 56);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(kFailureRed);
    p.drawEllipse(centre, 30, 30);
    QPen cross(Qt::white, 8);
    cross.setCapStyle(Qt::RoundCap);
    p.setPen(cross);
    p.drawLine(centre + QPointF(-13, -13), centre + QPointF(13, 13));
    p.drawLine(centre + QPointF(-13, 13), centre + QPointF(13, -13));
    return pixmap;
}

// The module's type, number and target id come from columns 0 to 2 of the selected detected-node
// row and stay empty when nothing is selected; each message whose period is 0 is listed as not
// sent.
wizard::TTransmissionOutcome TMainForm::CurrentOutcome(bool Succeeded) const {
    wizard::TTransmissionOutcome outcome;
    outcome.fSucceeded = Succeeded;
    // The workflow's own statement; the log's last such line when it made none.
    if (!Succeeded) {
        const moduleio::TTransmitOutcome* ended = TransmissionOutcome();
        outcome.sModuleHolds =
            ended && !ended->sHolds.isEmpty()
                ? ended->sHolds
                : wizard::ModuleHoldsStatement(m_SendMemo->toPlainText().split(QLatin1Char('\n')));
    }
    const int32_t selected = SelectedNodeIndex();
    if (const QTreeWidgetItem* row =
            selected >= 0 ? m_lvDetectedNodes->topLevelItem(selected) : nullptr) {
        outcome.sModuleType = row->text(0);
        outcome.sModuleNo = row->text(1);
        outcome.sTargetId = row->text(2);
    }
    if (gSymbolsObject) {
        outcome.wTargetBitrate = gSymbolsObject->TargetBitrate();
        for (const auto& sym : gSymbolsObject->Symbols())
            if (sym && sym->nPeriod == 0)
                outcome.NotSentMessages << QStringLiteral("\"%1\"").arg(sym->sName);
    }
    // Without a client, wBusBitrate is left as the outcome was created.
    if (gCanClient)
        outcome.wBusBitrate = gCanClient->HwBaud();
    return outcome;
}

void TMainForm::ShowFinishPage(const wizard::TTransmissionOutcome& Outcome) {
    TorviWizardPage* page = PageFinish();
    page->SetCaption(wizard::FinishCaption(Outcome));
    page->SetTitle(wizard::FinishTitle(Outcome));
    page->SetSubTitle(wizard::FinishSubTitle(Outcome));
    page->setAccessibleName(wizard::FinishTitle(Outcome));
    m_imgFinish->setPixmap(Outcome.fSucceeded ? WizardPicture() : FailurePicture());
    m_imgFinish->setAccessibleName(Outcome.fSucceeded ? QStringLiteral("Thermocouple module")
                                                      : QStringLiteral("Error"));
    wizard::ShowLabelText(m_lbFinishText, QStringLiteral("Result"),
                          wizard::FinishText(Outcome, Outcome.fSucceeded));
    // Live values is offered only after success, and the progress bar turns red only on failure.
    m_btnLiveValues->setVisible(Outcome.fSucceeded);
    ShowProgressFailed(!Outcome.fSucceeded);
}

// Returns early when the state is unchanged, so the palette and format change only on a switch. %p
// is the bar's percentage, so a failure at 40% reads "Failed at 40%".
void TMainForm::ShowProgressFailed(bool Failed) {
    if (Failed == m_fProgressFailed)
        return;
    m_fProgressFailed = Failed;
    if (Failed) {
        QPalette palette = m_SendProgress->palette();
        palette.setColor(QPalette::Highlight, kFailureRed);
        palette.setColor(QPalette::HighlightedText, Qt::white);
        m_SendProgress->setPalette(palette);
        m_SendProgress->setFormat(QStringLiteral("Failed at %p%"));
        m_SendProgress->setAccessibleDescription(QStringLiteral("Transmission failed"));
        m_SendProgress->setVisible(true);
    } else {
        // Going back restores the default palette and format but leaves the bar's visibility as it
        // was.
        m_SendProgress->setPalette(QPalette());
        m_SendProgress->setFormat(QStringLiteral("%p%"));
        m_SendProgress->setAccessibleDescription(QString());
    }
}
