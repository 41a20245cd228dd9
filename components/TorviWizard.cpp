/*
 * Builds a wizard that fills its owner: a steps strip on the left, a title band on top, a
 * navigation buttons panel at the bottom and the active page in the remaining area. Pages are kept
 * in an ordered list through InsertPage and RemovePage. ShowPage and ActivatePageIndex keep the
 * active page and FPageIndex in step, while SetActivePage wraps each change with the changing and
 * changed handlers. Between BeginLoading and EndLoading, inserts do not activate pages, handlers
 * stay silent, and EndLoading then opens the first page. Button clicks run through ButtonClick,
 * which raises the matching handler before moving pages or closing the window.
 */
#include "components/TorviWizard.h"

#include "components/TorviWizardButton.h"
#include "components/TorviWizardButtonsAccess.h"
#include "components/TorviWizardError.h"
#include "components/TorviWizardPage.h"
#include "components/TorviWizardSteps.h"
#include "components/TorviWizardTitle.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMetaObject>
#include <QPalette>
#include <QtGlobal>
#include <algorithm>
#include <exception>

namespace {

// Object name and caption of one navigation button; '&' in the caption marks its mnemonic.
struct TButtonDef {
    const char* Name;
    const char* Caption;
};

// Indexed by the loop counter cast to TorviWizardButtonKind, so the entries must follow the order
// of that enum.
constexpr TButtonDef kButtonDefs[kTorviWizardButtonCount] = {
    {"StartButton", "&Start"},   {"BackButton", "&Back"},  {"NextButton", "&Next"},
    {"FinishButton", "&Finish"}, {"btnCancel", "&Cancel"}, {"HelpButton", "&Help"}};

// Default buttons panel height; SetButtonsHeight accepts only values above 34, so 35 is also the
// smallest it takes.
constexpr int32_t kButtonsPanelHeight = 35;
constexpr int32_t kButtonWidth = 75;
constexpr int32_t kButtonHeight = 25;
constexpr int32_t kButtonGap = 5;

// Sets a flag for the lifetime of the guard and restores it, also when a
// handler throws.
class TFlagGuard {
  public:
    // The previous value is kept rather than reset to false, so a nested guard on a flag that is
    // already true leaves it true.
    explicit TFlagGuard(bool& Flag) : m_flag(Flag), m_old(Flag) { m_flag = true; }
    ~TFlagGuard() { m_flag = m_old; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

  private:
    bool& m_flag;
    bool m_old;
};

// The first control inside Page that takes the focus by Tab.
QWidget* FirstTabControl(QWidget* Page) {
    // Walks the focus chain from the widget after Page until it comes back to Page, runs out, or
    // after 100000 steps. It returns the first descendant that is visible relative to Page,
    // enabled and reachable by Tab.
    QWidget* w = Page->nextInFocusChain();
    for (int guard = 0; w && w != Page && guard < 100000; ++guard, w = w->nextInFocusChain()) {
        if (Page->isAncestorOf(w) && w->isVisibleTo(Page) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus))
            return w;
    }
    return nullptr;
}

} // namespace

// Runs in the initializer list before QWidget's constructor, so a null owner throws before any
// widget is built.
QWidget* TorviWizard::CheckOwner(QWidget* AOwner) {
    if (!AOwner)
        throw ETorviWizardError("TorviWizard needs TWinControl as owner");
    return AOwner;
}

TorviWizard::TorviWizard(QWidget* AOwner) : QWidget(CheckOwner(AOwner)), FOwnerWidget(AOwner) {
    setAccessibleName(QStringLiteral("Wizard"));
    FBorderColor = palette().color(QPalette::Dark);

    FSteps = new TorviWizardSteps(this);
    FTitle = new TorviWizardTitle(this);
    FNavButtonsPanel = new TorviWizardButtonsAccess(this);
    // Only the height matters here; AlignParts later reads it to pin the panel to the bottom edge.
    FNavButtonsPanel->resize(width(), kButtonsPanelHeight);

    for (int k = 0; k < kTorviWizardButtonCount; ++k) {
        auto* b = new TorviWizardCustomButton(this, FNavButtonsPanel);
        b->setObjectName(QLatin1String(kButtonDefs[k].Name));
        b->setText(QLatin1String(kButtonDefs[k].Caption));
        b->resize(kButtonWidth, kButtonHeight);
        // Buttons stay hidden until UpdateButtons applies the active page's visible set.
        b->setVisible(false);
        const auto kind = static_cast<TorviWizardButtonKind>(k);
        // kind is captured by value, so each lambda reports its own button.
        connect(b, &QPushButton::clicked, this, [this, kind] {
            // Exceptions must not unwind through Qt's event loop.
            try {
                ButtonClick(kind);
            } catch (const std::exception& e) {
                qCritical("%s", e.what());
            }
        });
        FNavButtons[k] = std::make_unique<TorviWizardButton>(this, b);
    }
    // Next is the default from the start, so Enter moves forward even before any page has set the
    // buttons.
    FNavButtons[bkNext]->Control()->setDefault(true);

    // A main window sizes its central widget itself. Any other owner is watched through
    // eventFilter so that the wizard keeps covering the owner's rect.
    if (auto* mainWindow = qobject_cast<QMainWindow*>(AOwner)) {
        mainWindow->setCentralWidget(this);
    } else {
        AOwner->installEventFilter(this);
        setGeometry(AOwner->rect());
    }
    // No pages exist yet, so neither a repaint nor placing all pages is needed.
    Relayout(false, false);
}

TorviWizard::~TorviWizard() {
    // The pages go with their parent (this widget) after this destructor;
    // they must not call back into a half-destroyed wizard.
    for (TorviWizardPage* p : FPages)
        p->FWizard = nullptr;
    FPages.clear();
    FActivePage = nullptr;
    if (FOwnerWidget)
        FOwnerWidget->removeEventFilter(this);
}

bool TorviWizard::eventFilter(QObject* Watched, QEvent* Event) {
    // The wizard follows the owner's size only while it is still the owner's child.
    if (Watched == FOwnerWidget && Event->type() == QEvent::Resize && parentWidget() == Watched)
        setGeometry(FOwnerWidget->rect());
    return QWidget::eventFilter(Watched, Event);
}

// --- Pages -------------------------------------------------------------------

TorviWizardPage* TorviWizard::AddPage() {
    auto* page = new TorviWizardPage();
    // Titles use the count before adding plus one: with 2 pages the new one is "Page 3".
    const int32_t n = PageCount() + 1;
    page->SetTitle(QString::asprintf("Page %d", n));
    page->SetSubTitle(QString::asprintf("Subtitle of Page %d", n));
    page->SetWizard(this);
    return page;
}

void TorviWizard::DeletePage(TorviWizardPage* Page) {
    // Pages that belong to another wizard, or to none, are ignored.
    if (Page && Page->FWizard == this)
        Page->SetWizard(nullptr);
}

void TorviWizard::NextPage() {
    // Wraps around, so NextPage on the last page goes to page 0. With no pages the index becomes
    // 0, Page returns null and no page is shown.
    FPageIndex = FPageIndex + 1 >= PageCount() ? 0 : FPageIndex + 1;
    ActivatePageIndex();
}

void TorviWizard::PreviousPage() {
    // From page 0 this goes to the last page. With no pages it yields -1.
    FPageIndex = FPageIndex <= 0 ? PageCount() - 1 : FPageIndex - 1;
    ActivatePageIndex();
}

TorviWizardPage* TorviWizard::Page(int32_t Index) const {
    // Out-of-range indexes give null, which callers pass on as "no page".
    if (Index < 0 || Index >= PageCount())
        return nullptr;
    return FPages[static_cast<size_t>(Index)];
}

int32_t TorviWizard::IndexOfPage(const TorviWizardPage* Page) const {
    const auto it = std::find(FPages.begin(), FPages.end(), Page);
    // Returns -1 for pages not in the list, including null.
    return it == FPages.end() ? -1 : static_cast<int32_t>(it - FPages.begin());
}

void TorviWizard::SetActivePage(TorviWizardPage* Value) {
    // Pages of another wizard are refused; null is allowed and hides the active page.
    if (Value && Value->FWizard != this)
        return;
    if (Value == FActivePage)
        return;
    // While the flag is set, SetPageIndex calls from inside the handlers or ShowPage return at
    // once.
    TFlagGuard guard(FInSetActivePage);
    TorviWizardPage* to = Value;
    // The changing handler receives the target and may replace it, which the next check guards
    // against.
    if (!FLoading && FOnPageChanging)
        FOnPageChanging(this, to);
    // A handler may only redirect to a page of this wizard (or to none).
    if (!to || to->FWizard == this)
        ShowPage(to);
    // The index is read from the page actually shown. If ShowPage kept the old page, it still
    // points at the old one.
    FPageIndex = IndexOfPage(FActivePage);
    if (!FLoading && FOnPageChanged)
        FOnPageChanged(this);
}

void TorviWizard::SetPageIndex(int32_t Value) {
    // Ignored while SetActivePage runs, so handlers cannot start a second page change.
    if (FInSetActivePage)
        return;
    if (FLoading) {
        // While loading, the value is stored unchecked; EndLoading replaces it anyway.
        FPageIndex = Value;
        return;
    }
    if (Value < 0 || Value >= PageCount())
        return;
    SetActivePage(FPages[static_cast<size_t>(Value)]);
}

void TorviWizard::BeginLoading() {
    FLoading = true;
}

void TorviWizard::EndLoading() {
    if (!FLoading)
        return;
    FLoading = false;
    // In the advanced steps style the title height comes from the steps' item height, which may
    // have been loaded meanwhile.
    if (Steps().PaintStyle() == pspsAdvanced)
        Relayout(true, false);
    // Whatever index was set while loading, the wizard opens on page 0.
    FPageIndex = PageCount() > 0 ? 0 : -1;
    ActivatePageIndex();
}

void TorviWizard::ActivatePageIndex() {
    SetActivePage(Page(FPageIndex));
    // SetActivePage may have been refused or redirected, so the index is re-read from the page
    // that is actually active.
    FPageIndex = IndexOfPage(FActivePage);
}

void TorviWizard::InsertPage(TorviWizardPage* Page) {
    // A page already in the list is not added twice.
    if (IndexOfPage(Page) >= 0)
        return;
    FPages.push_back(Page);
    Page->FWizard = this;
    // The page gets its bounds even while loading, so it is in place when it is shown later.
    PlacePage(Page);
    if (FLoading) {
        RepaintStepsAndTitle();
        return;
    }
    // Outside loading, a newly inserted page becomes the active one.
    FPageIndex = PageCount() - 1;
    ActivatePageIndex();
    RepaintStepsAndTitle();
}

void TorviWizard::RemovePage(TorviWizardPage* Page) {
    const int32_t index = IndexOfPage(Page);
    if (index < 0)
        return;
    FPages.erase(FPages.begin() + index);
    Page->FWizard = nullptr;
    if (Page == FActivePage) {
        if (FLoading) {
            FActivePage = nullptr;
            FPageIndex = -1;
        } else {
            // The page that moved into the removed slot takes over, or the new last page if the
            // removed one was last. Removing index 2 of 3 pages leaves 2 pages and selects index
            // 1; with none left, the index is -1 and no page is shown.
            FPageIndex = index < PageCount() ? index : PageCount() - 1;
            ActivatePageIndex();
        }
    } else {
        // Pages behind the removed one moved up; keep showing the same page.
        FPageIndex = IndexOfPage(FActivePage);
    }
    RepaintStepsAndTitle();
}

// --- Page change ---------------------------------------------------------------

void TorviWizard::ShowPage(TorviWizardPage* P) {
    if (P == FActivePage)
        return;
    TorviWizardPage* old = FActivePage;
    QWidget* focus = window()->focusWidget();
    // True only when the keyboard focus lies on the old page or inside it.
    const bool focusOnOld = old && focus && (focus == old || old->isAncestorOf(focus));
    if (focusOnOld) {
        // Gives the focused control the chance to confirm its input first.
        old->setFocus();
        QWidget* now = window()->focusWidget();
        // If focus stays on a control inside the old page after the attempt to move it, the page
        // change is abandoned.
        if (now && now != old && old->isAncestorOf(now))
            return;
    }
    if (P) {
        // The new page is raised and shown before the old one is hidden, so the page area is never
        // left without a page.
        P->raise();
        P->setVisible(true);
        PlacePage(P);
        if (focusOnOld) {
            if (P->isEnabled())
                P->setFocus();
            else
                setFocus();
        }
    }
    if (old)
        old->setVisible(false);
    FActivePage = P;
    FPageIndex = P ? IndexOfPage(P) : -1;
    RepaintStepsAndTitle();
    UpdateButtons();
    QWidget* now = window()->focusWidget();
    // Focus is moved to the first Tab control only if it actually ended up on the new page.
    if (P && now && (now == P || P->isAncestorOf(now))) {
        if (QWidget* first = FirstTabControl(P))
            first->setFocus(Qt::TabFocusReason);
    }
}

// --- Buttons -----------------------------------------------------------------

void TorviWizard::UpdateButtons() {
    if (!FActivePage)
        return;
    // Both sets come from the active page; with no active page the buttons keep their state.
    const TorviWizardButtonSet visible = FActivePage->VisibleButtons();
    const TorviWizardButtonSet enabled = FActivePage->EnabledButtons();
    for (int k = bkHelp; k >= bkStart; --k) {
        const auto kind = static_cast<TorviWizardButtonKind>(k);
        QPushButton* b = FNavButtons[k]->Control();
        b->setVisible(visible.Contains(kind));
        b->setEnabled(enabled.Contains(kind));
    }
    QPushButton* next = FNavButtons[bkNext]->Control();
    QPushButton* finish = FNavButtons[bkFinish]->Control();
    // Next is preferred as the default button, then Finish. If neither is usable, the default
    // flags stay as they were.
    if (!next->isHidden() && next->isEnabled())
        next->setDefault(true);
    else if (!finish->isHidden() && finish->isEnabled())
        finish->setDefault(true);
    ArrangeButtons(FNavButtonsPanel->rect());
    FNavButtonsPanel->update();
}

void TorviWizard::ArrangeButtons(const QRect& Area) {
    // Places buttons right to left, from Help down to Start, each one 5 pixels left of the one
    // before. With a 500-wide panel and only Next and Finish at width 75, Finish starts at 420 and
    // Next at 340. In a 35-high panel a 25-high button gets top 17 - 12 = 5.
    int32_t x = Area.x() + Area.width();
    const int32_t panelHeight = FNavButtonsPanel->height();
    for (int k = bkHelp; k >= bkStart; --k) {
        QPushButton* b = FNavButtons[k]->Control();
        if (b->isHidden())
            continue;
        const int32_t top = panelHeight / 2 - b->height() / 2;
        const int32_t left = x - b->width() - kButtonGap;
        b->move(left, top);
        x = left;
    }
}

bool TorviWizard::RaiseButtonEvent(const TorviWizardButtonClick& Handler) {
    // Without a handler, stop stays false and the click proceeds.
    bool stop = false;
    if (Handler)
        Handler(this, stop);
    return stop;
}

void TorviWizard::ButtonClick(TorviWizardButtonKind Kind) {
    bool stop = false;
    switch (Kind) {
    case bkStart:
        stop = RaiseButtonEvent(FOnBtnStartClick);
        if (!stop)
            SetPageIndex(0);
        break;
    case bkBack:
        // Back does nothing on the first page and Next nothing on the last, and their handlers are
        // not raised there.
        if (PageIndex() > 0) {
            stop = RaiseButtonEvent(FOnBtnBackClick);
            if (!stop)
                SetPageIndex(PageIndex() - 1);
        }
        break;
    case bkNext:
        if (PageIndex() < PageCount() - 1) {
            stop = RaiseButtonEvent(FOnBtnNextClick);
            if (!stop)
                SetPageIndex(PageIndex() + 1);
        }
        break;
    case bkFinish:
        // Finish, Cancel and Help never change the page; only their handlers and the button's
        // modal result act.
        stop = RaiseButtonEvent(FOnBtnFinishClick);
        break;
    case bkCancel:
        stop = RaiseButtonEvent(FOnBtnCancelClick);
        break;
    case bkHelp:
        stop = RaiseButtonEvent(FOnBtnHelpClick);
        break;
    }
    if (stop)
        return;
    // A button whose modal result is mrCancel or mrClose closes the wizard's window unless its
    // handler stopped the click.
    const int32_t modal = FNavButtons[Kind]->ModalResult();
    if (modal == mrCancel || modal == mrClose) {
        // Posted, so that the click has returned before the window goes.
        QMetaObject::invokeMethod(window(), &QWidget::close, Qt::QueuedConnection);
    }
}

void TorviWizard::keyPressEvent(QKeyEvent* Event) {
    const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
    // The keypad modifier is dropped, so Enter on the numeric keypad counts as plain Enter.
    const auto mods = Event->modifiers() & ~Qt::KeypadModifier;
    if (enter && mods == Qt::NoModifier) {
        // A focused push button of a page ("Browse...") is pressed itself.
        auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        if (focused && isAncestorOf(focused) && focused->isEnabled()) {
            Event->accept();
            focused->click();
            return;
        }
        // Otherwise the first default navigation button that is shown and enabled is clicked.
        for (int k = bkStart; k <= bkHelp; ++k) {
            QPushButton* b = FNavButtons[k]->Control();
            if (b->isDefault() && !b->isHidden() && b->isEnabled()) {
                Event->accept();
                b->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(Event);
}

// --- Layout ------------------------------------------------------------------

QRect TorviWizard::PageBounds() const {
    // The area right of the steps strip, below the title and above the buttons panel, clamped at
    // 0. A 600x400 wizard with steps 150 wide, title 60 high and panel 35 high gives (150, 60,
    // 450, 305).
    const int32_t left = FSteps->width();
    const int32_t top = FTitle->height();
    return QRect(left, top, qMax(0, width() - left),
                 qMax(0, height() - top - FNavButtonsPanel->height()));
}

void TorviWizard::PlacePage(TorviWizardPage* Page) const {
    if (Page)
        Page->setGeometry(PageBounds());
}

void TorviWizard::AlignParts() {
    const int32_t bh = FNavButtonsPanel->height();
    FNavButtonsPanel->setGeometry(0, height() - bh, width(), bh);
    FSteps->setGeometry(0, 0, Steps().Width(), qMax(0, height() - bh));
}

void TorviWizard::Relayout(bool Repaint, bool AllPages) {
    // With the advanced steps style the title is one pixel taller than a steps item; otherwise it
    // uses the title's own height.
    const int32_t h =
        Steps().PaintStyle() == pspsAdvanced ? Steps().ItemHeight() + 1 : Title().Height();
    DoRelayout(h, Repaint, AllPages);
}

void TorviWizard::DoRelayout(int32_t TitleHeight, bool Repaint, bool AllPages) {
    // Nested calls return at once while a relayout is running.
    if (FInChangeTitle)
        return;
    TFlagGuard guard(FInChangeTitle);
    AlignParts();
    ArrangeButtons(FNavButtonsPanel->rect());
    const int32_t stepsWidth = FSteps->width();
    FTitle->setGeometry(stepsWidth, 0, qMax(0, width() - stepsWidth), TitleHeight);
    // Outside loading, if the index names a page but none is active yet, that page is shown
    // directly, without handlers or button updates.
    if (!FActivePage && !FLoading && Page(FPageIndex)) {
        FActivePage = Page(FPageIndex);
        FActivePage->raise();
        FActivePage->setVisible(true);
    }
    PlacePage(FActivePage);
    if (AllPages) {
        for (TorviWizardPage* p : FPages)
            PlacePage(p);
    }
    if (Repaint)
        RepaintStepsAndTitle();
}

void TorviWizard::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    // A resize always uses the title's default height, not the height Relayout would compute.
    DoRelayout(FTitle->DefaultHeight(), false, false);
}

void TorviWizard::RepaintStepsAndTitle() {
    FSteps->update();
    FTitle->update();
    UpdateAccessibleTexts();
}

void TorviWizard::UpdateAccessibleTexts() {
    const int32_t index = IndexOfPage(FActivePage);
    if (FActivePage) {
        FTitle->setAccessibleName(FActivePage->Title());
        FTitle->setAccessibleDescription(FActivePage->SubTitle());
        // Steps are numbered from 1 for the reader: index 0 of 4 reads "Step 1 of 4".
        FSteps->setAccessibleDescription(QStringLiteral("Step %1 of %2: %3")
                                             .arg(index + 1)
                                             .arg(PageCount())
                                             .arg(FActivePage->Caption()));
    } else {
        FTitle->setAccessibleName(QStringLiteral("Title"));
        FTitle->setAccessibleDescription(QString());
        FSteps->setAccessibleDescription(QString());
    }
}

// --- Settings and look ---------------------------------------------------------

TorviWizardStepsSettings& TorviWizard::Steps() const {
    // Throws instead of returning null, so callers may use the reference directly.
    if (!FSteps || !FSteps->Settings())
        throw ETorviWizardError("Steps setting object does not exists.");
    return *FSteps->Settings();
}

void TorviWizard::SetSteps(const TorviWizardStepsSettings* Value) {
    if (!Value)
        throw ETorviWizardError("Steps setting object does not exists.");
    // The wizard keeps its own settings object; Value is only assigned into it.
    Steps().Assign(*Value);
}

TorviWizardTitleSettings& TorviWizard::Title() const {
    if (!FTitle || !FTitle->Settings())
        throw ETorviWizardError("Title setting object does not exists.");
    return *FTitle->Settings();
}

void TorviWizard::SetTitle(const TorviWizardTitleSettings* Value) {
    if (!Value)
        throw ETorviWizardError("Title setting object does not exists.");
    Title().Assign(*Value);
}

TorviWizardButton& TorviWizard::Button(TorviWizardButtonKind Kind) const {
    const auto k = static_cast<size_t>(Kind);
    // A kind outside the button array throws.
    if (k >= FNavButtons.size() || !FNavButtons[k])
        throw ETorviWizardError("Invalid Naviation Button");
    return *FNavButtons[k];
}

void TorviWizard::SetButton(TorviWizardButtonKind Kind, const TorviWizardButton* Value) {
    if (!Value)
        throw ETorviWizardError("Invalid Naviation Button");
    Button(Kind).Assign(*Value);
}

void TorviWizard::SetBorderColor(const QColor& Value) {
    FBorderColor = Value;
    FSteps->update();
    FTitle->update();
    FNavButtonsPanel->update();
}

void TorviWizard::SetBorderWidth(int32_t Value) {
    if (Value < 0)
        throw ETorviWizardError(QString::asprintf("Invalid Border Width: %d", Value).toStdString());
    FBorderWidth = Value;
    // A positive width turns on the borders of the buttons panel, steps and title, and 0 turns
    // them off; negative widths throw above.
    const bool on = Value > 0;
    FNavButtonsBorder = on;
    Steps().SetBorder(on);
    Title().SetBorder(on);
    FSteps->update();
    FTitle->update();
    FNavButtonsPanel->update();
}

void TorviWizard::SetButtonsBorder(bool Value) {
    FNavButtonsBorder = Value;
    FSteps->update();
    FNavButtonsPanel->update();
}

int32_t TorviWizard::ButtonsHeight() const {
    return FNavButtonsPanel ? FNavButtonsPanel->height() : 0;
}

void TorviWizard::SetButtonsHeight(int32_t Value) {
    // Unchanged heights and heights of 34 or less are ignored. A new height changes the page area,
    // so every page is placed again.
    if (Value == ButtonsHeight() || Value <= 34)
        return;
    FNavButtonsPanel->resize(FNavButtonsPanel->width(), Value);
    Relayout(true, true);
}

void TorviWizard::SetButtonsText(const QString& Value) {
    FNavButtonsText = Value;
    // The text is also given to the panel as its accessible description.
    FNavButtonsPanel->setAccessibleDescription(Value);
    FNavButtonsPanel->update();
}
