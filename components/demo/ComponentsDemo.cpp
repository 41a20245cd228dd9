// Shows a TorviWizard with pages of each kind of component.
//   components-demo [--page N] [--screenshot FILE]
// With --screenshot the window is drawn into FILE (PNG) and the program ends.

#include "components/FontSwitch.h"
#include "components/ThemeChangeWatcher.h"
#include "components/TorviEdit.h"
#include "components/TorviFont.h"
#include "components/TorviListBox.h"
#include "components/TorviPanel.h"
#include "components/TorviWizard.h"
#include "components/TorviWizardButton.h"
#include "components/TorviWizardPage.h"
#include "components/TorviWizardStepsSettings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Word wrap lets long texts fill the page's width instead of widening the layout.
QLabel* WrappedLabel(const QString& Text, QWidget* Parent) {
    auto* l = new QLabel(Text, Parent);
    l->setWordWrap(true);
    return l;
}

void BuildWelcome(TorviWizardPage* Page) {
    Page->SetCaption("1. Welcome");
    Page->SetTitle("Welcome");
    Page->SetSubTitle("Welcome to the component demo.");
    // The first page shows only Next and Cancel, since there is no page to go back to.
    Page->SetVisibleButtons({bkNext, bkCancel});
    auto* layout = new QVBoxLayout(Page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(WrappedLabel(
        "This demo shows the wizard control with its steps panel, title bar and navigation "
        "buttons, and the styled edit, list box and panels on the following pages.",
        Page));
    // The toolkit row reads the Qt runtime version through qVersion, so it shows the library
    // actually loaded.
    auto* info = new QGroupBox("Software Information", Page);
    auto* form = new QFormLayout(info);
    form->addRow("Version:", new QLabel("1.0.0.000", info));
    form->addRow("Toolkit:", new QLabel(QStringLiteral("Qt %1").arg(qVersion()), info));
    layout->addWidget(info);
    layout->addStretch(1);
}

// Readout is passed by reference so main's pointer refers to the label after the page is built.
// The report lambda captures its own copy of the pointer.
void BuildEdits(TorviWizardPage* Page, QLabel*& Readout) {
    Page->SetCaption("2. Styled Edits");
    Page->SetTitle("Styled Edits");
    Page->SetSubTitle("Enter decimal or hex values; Enter confirms, Escape undoes.");
    auto* layout = new QVBoxLayout(Page);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* form = new QFormLayout();

    auto* hex = new TorviEdit(Page);
    hex->SetAsString("0014");
    auto* hexLabel = new QLabel("Bus &timing register value (Hex):", Page);
    hexLabel->setBuddy(hex);
    form->addRow(hexLabel, hex);

    auto* flat = new TorviEdit(Page);
    flat->SetViewStyle(vsNET);
    flat->SetAlignment(taRightJustify);
    flat->SetAsInteger(500);
    auto* flatLabel = new QLabel("&Cycle time (ms):", Page);
    flatLabel->setBuddy(flat);
    form->addRow(flatLabel, flat);

    auto* disabled = new TorviEdit(Page);
    disabled->SetAsString("read only");
    // The third edit is filled before it is disabled, so it shows a value that cannot be edited.
    disabled->Disable();
    auto* disabledLabel = new QLabel("&Disabled:", Page);
    disabledLabel->setBuddy(disabled);
    form->addRow(disabledLabel, disabled);

    layout->addLayout(form);
    Readout = new QLabel("Last confirmed value: none", Page);
    layout->addWidget(Readout);
    layout->addStretch(1);

    // The same handler serves both edits. It reads whichever edit sent the update, and
    // ConvertError picks the "not a number" text over the formatted value.
    auto report = [Readout](TorviEdit* Sender) {
        const int32_t v = Sender->AsInteger();
        Readout->setText(Sender->ConvertError()
                             ? QStringLiteral("Last confirmed value: not a number")
                             : QStringLiteral("Last confirmed value: %1 (0x%2)")
                                   .arg(v)
                                   .arg(static_cast<uint32_t>(v), 0, 16)
                                   .toUpper()
                                   .replace("0X", "0x"));
    };
    hex->SetOnUpdate(report);
    flat->SetOnUpdate(report);
}

void BuildList(TorviWizardPage* Page, QLabel*& Status) {
    Page->SetCaption("3. List Box");
    Page->SetTitle("List Box");
    Page->SetSubTitle("An owner-drawn list with a colour box in front of each entry.");
    auto* layout = new QVBoxLayout(Page);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* label = new QLabel("Available CAN &hardware:", Page);
    auto* list = new TorviListBox(Page);
    label->setBuddy(list);
    list->SetStyle(lbOwnerDrawFixed);
    list->SetItemHeight(20);
    list->SetViewStyle(vsNET);
    for (const char* name : {"orvican 1 (virtual bus)", "orvican 2 (virtual bus)",
                             "tarvo_usb 1 (can0)", "tarvo_pci 1 (can1)"})
        list->addItem(QString::fromLatin1(name));
    // The colours are static so the capture-less lambda below can reach them. Index % 4 wraps a
    // fifth entry (index 4) back to colors[0].
    static const QColor colors[] = {QColor(0, 160, 0), QColor(0, 160, 0), QColor(230, 160, 0),
                                    QColor(200, 0, 0)};
    // Every row gets a colour box. The trailing text parameter is left untouched.
    list->SetOnGetData([](int32_t Index, bool& DrawColorBox, QColor& AColor, QString&) {
        DrawColorBox = true;
        AColor = colors[Index % 4];
    });
    Status = new QLabel("Selected: none", Page);
    // Old is the index before the change, so the label shows both the new and the previous
    // selection.
    list->SetOnChange([Status](TorviListBox* Sender, int32_t Old) {
        Status->setText(
            QStringLiteral("Selected: %1 (before: %2)").arg(Sender->ItemIndex()).arg(Old));
    });
    // The handlers are set before the first entry is selected.
    list->SetItemIndex(0);
    layout->addWidget(label);
    layout->addWidget(list, 1);
    layout->addWidget(Status);
}

// Each demo panel drops the outer bevel for a single border and fades from white to a light blue.
// The gradient type and direction differ per call, and the minimum height keeps the caption
// readable.
TorviPanel* GradientPanel(const QString& Caption, TGradientType Type,
                          TGradientOrientation Orientation, QWidget* Parent) {
    auto* p = new TorviPanel(Parent);
    p->SetCaption(Caption);
    p->SetBevelOuter(bvNone);
    p->SetBorderStyle(bsSingle);
    p->SetViewStyle(vsNET);
    p->SetBackgroundMode(bmGradient);
    p->SetColor(QColor(255, 255, 255));
    p->SetColorGradient(QColor(120, 160, 220));
    p->SetGradientType(Type);
    p->SetGradientOrientation(Orientation);
    p->setMinimumHeight(44);
    return p;
}

void BuildPanels(TorviWizardPage* Page) {
    Page->SetCaption("4. Panels");
    Page->SetTitle("Panels");
    Page->SetSubTitle("Gradient backgrounds and a themed warning panel.");
    auto* layout = new QVBoxLayout(Page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(GradientPanel("Linear, horizontal", gtLinear, goHorizontal, Page));
    layout->addWidget(GradientPanel("Round 1, vertical", gtRound1, goVertical, Page));
    layout->addWidget(GradientPanel("Round 2, horizontal", gtRound2, goHorizontal, Page));

    // The warning panel uses a 3-pixel single border and a pale yellow fill. Its icon and text are
    // laid out inside it with 6-pixel margins.
    auto* warning = new TorviPanel(Page);
    warning->SetViewStyle(vsXP);
    warning->SetBevelOuter(bvNone);
    warning->SetBorderStyle(bsSingle);
    warning->SetBorderWidth(3);
    warning->SetColor(QColor(255, 251, 214));
    auto* row = new QHBoxLayout(warning);
    row->setContentsMargins(6, 6, 6, 6);
    auto* icon = new QLabel(warning);
    // The icon comes from the current style's standard warning icon at 32×32. The accessible name
    // gives it a text for screen readers.
    icon->setPixmap(Page->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    icon->setAccessibleName("Warning");
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(WrappedLabel("This hardware is already initialized by another software! "
                                "The bit rate cannot be changed.",
                                warning),
                   1);
    layout->addWidget(warning);
    layout->addStretch(1);
}

void BuildFinish(TorviWizardPage* Page) {
    Page->SetCaption("5. Complete");
    Page->SetTitle("Complete");
    Page->SetSubTitle("The demo has shown every component.");
    // The last page offers Start and Back to return, and Finish to close.
    Page->SetVisibleButtons({bkStart, bkBack, bkFinish, bkCancel});
    // Cancel is visible but left out of the enabled set.
    Page->SetEnabledButtons({bkStart, bkBack, bkFinish});
    auto* layout = new QVBoxLayout(Page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(
        WrappedLabel("Press Finish to close the demo, or Start to begin again.", Page));
    layout->addStretch(1);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("components-demo");
    QCommandLineParser parser;
    parser.setApplicationDescription("Shows the wizard control and the styled components.");
    parser.addHelpOption();
    // The default is "0", so without --page the wizard opens on the first page.
    QCommandLineOption pageOption("page", "Open on page N (0-based).", "N", "0");
    QCommandLineOption shotOption("screenshot", "Save the window as PNG FILE and quit.", "FILE");
    parser.addOption(pageOption);
    parser.addOption(shotOption);
    parser.process(app);

    // The form lives on main's stack. The wizard and the watcher are parented to it and are
    // deleted with it.
    QWidget form;
    form.setWindowTitle("Calvo components");
    form.resize(834, 541);
    form.setMinimumSize(640, 480);

    auto* wizard = new TorviWizard(&form);
    // pspsAdvanced lets the title bar follow the steps' row height. 220 is above SetWidth's
    // minimum of 150, so it is taken.
    wizard->Steps().SetPaintStyle(pspsAdvanced);
    wizard->Steps().SetWidth(220);
    // Light text on the dark active bar.
    TorviFont active = wizard->Steps().ActiveFont();
    active.Color = QColor(255, 255, 255);
    wizard->Steps().SetActiveFont(active);
    wizard->SetButtonsText("Calvo component library demo");
    // Loops over the ordinals from bkStart to bkHelp, covering all six buttons.
    for (int k = bkStart; k <= bkHelp; ++k)
        wizard->Button(static_cast<TorviWizardButtonKind>(k)).SetWidth(75);

    QLabel* readout = nullptr;
    QLabel* status = nullptr;
    wizard->BeginLoading();
    // The five pages are added in order, so the numbers in their captions match indices 0 to 4 for
    // --page.
    BuildWelcome(wizard->AddPage());
    BuildEdits(wizard->AddPage(), readout);
    BuildList(wizard->AddPage(), status);
    BuildPanels(wizard->AddPage());
    BuildFinish(wizard->AddPage());
    wizard->EndLoading();

    // Finish and Cancel both just close the form. The wizard pointer and the bool parameter are
    // ignored.
    wizard->SetOnButtonFinishClick([&form](TorviWizard*, bool&) { form.close(); });
    wizard->SetOnButtonCancelClick([&form](TorviWizard*, bool&) { form.close(); });

    if (components::IsNewerSystem())
        components::SwitchToNewerSystemFont(&form);
    // The watcher is parented to the form and not kept anywhere else.
    new TThemeChangeWatcher(&form);

    // toInt gives 0 for a value that is not a number, so such a --page opens the first page.
    wizard->SetPageIndex(parser.value(pageOption).toInt());
    form.show();

    if (parser.isSet(shotOption)) {
        const QString file = parser.value(shotOption);
        // The timer fires only once app.exec runs the event loop, 300 ms after start, so the shown
        // window can be painted before it is grabbed. A failed save ends the program with exit
        // code 1.
        QTimer::singleShot(300, &form, [&form, file] {
            const bool ok = form.grab().save(file, "PNG");
            QApplication::exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}
