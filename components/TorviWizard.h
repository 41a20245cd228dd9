#pragma once
// The wizard frame: a steps panel on the left listing every page by its
// caption, a title bar with the active page's title and subtitle, a buttons
// panel at the bottom with up to six right-aligned navigation buttons, and
// the active page in the remaining area.
//
// Typical use:
//   auto* wizard = new TorviWizard(form);       // fills the form
//   wizard->BeginLoading();
//   TorviWizardPage* welcome = wizard->AddPage();
//   welcome->SetCaption("1. Welcome"); welcome->SetTitle("Welcome"); ...
//   wizard->EndLoading();                        // shows page 0 with events
//   wizard->SetOnButtonNextClick([](TorviWizard*, bool& Stop) { ... });

#include "components/TorviWizardTypes.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TorviWizardPage;
class TorviWizardSteps;
class TorviWizardTitle;
class TorviWizardButtonsAccess;
class TorviWizardButton;
class TorviWizardStepsSettings;
class TorviWizardTitleSettings;

class TorviWizard : public QWidget {
    Q_OBJECT

  public:
    // Before a page change; the handler may replace ToPage (also by none).
    using TorviWizardPageChanging =
        std::function<void(TorviWizard* Sender, TorviWizardPage*& ToPage)>;
    // After a page change.
    using TorviWizardPageChanged = std::function<void(TorviWizard* Sender)>;
    // A navigation button was clicked; setting Stop keeps the page.
    using TorviWizardButtonClick = std::function<void(TorviWizard* Sender, bool& Stop)>;
    using TorviWizardStartClick = TorviWizardButtonClick;
    using TorviWizardBackClick = TorviWizardButtonClick;
    using TorviWizardNextClick = TorviWizardButtonClick;
    using TorviWizardFinishClick = TorviWizardButtonClick;
    using TorviWizardCancelClick = TorviWizardButtonClick;
    using TorviWizardHelpClick = TorviWizardButtonClick;

    // Places the wizard into AOwner and fills it. A missing owner raises
    // ETorviWizardError("TorviWizard needs TWinControl as owner").
    explicit TorviWizard(QWidget* AOwner);
    ~TorviWizard() override;

    // --- Pages -------------------------------------------------------------
    // Creates a page titled "Page n", appends it and makes it active.
    TorviWizardPage* AddPage();
    // Detaches Page from this wizard (its Wizard becomes none); the caller
    // then owns it.
    void DeletePage(TorviWizardPage* Page);
    // Next page, wrapping to page 0 after the last; previous page, wrapping
    // to the last from page 0. No button events, but page-change events.
    void NextPage();
    void PreviousPage();
    int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }
    // The page at Index, or nullptr outside 0..PageCount-1.
    TorviWizardPage* Page(int32_t Index) const;
    // Index of Page in this wizard, or -1.
    int32_t IndexOfPage(const TorviWizardPage* Page) const;
    TorviWizardPage* ActivePage() const { return FActivePage; }
    // Page change with OnPageChanging/OnPageChanged; pages of other wizards
    // and the active page itself are ignored.
    void SetActivePage(TorviWizardPage* Value);
    // -1 when no page is active.
    int32_t PageIndex() const { return FPageIndex; }
    // Ignored during a page change and outside 0..PageCount-1.
    void SetPageIndex(int32_t Value);

    // While loading, added pages stay hidden and no page events are raised.
    // EndLoading shows page 0 through a page change with events, whatever
    // page index was set meanwhile.
    void BeginLoading();
    void EndLoading();
    bool IsLoading() const { return FLoading; }

    // --- Look ----------------------------------------------------------------
    // The settings objects; SetSteps/SetTitle copy the given values. A
    // missing object raises "Steps setting object does not exists." or
    // "Title setting object does not exists.".
    TorviWizardStepsSettings& Steps() const;
    void SetSteps(const TorviWizardStepsSettings* Value);
    TorviWizardTitleSettings& Title() const;
    void SetTitle(const TorviWizardTitleSettings* Value);

    // The navigation buttons; the setters copy caption, modal result, hint
    // and width from the given wrapper. A missing wrapper raises
    // "Invalid Naviation Button".
    TorviWizardButton& Button(TorviWizardButtonKind Kind) const;
    TorviWizardButton& ButtonStart() const { return Button(bkStart); }
    TorviWizardButton& ButtonBack() const { return Button(bkBack); }
    TorviWizardButton& ButtonNext() const { return Button(bkNext); }
    TorviWizardButton& ButtonFinish() const { return Button(bkFinish); }
    TorviWizardButton& ButtonCancel() const { return Button(bkCancel); }
    TorviWizardButton& ButtonHelp() const { return Button(bkHelp); }
    void SetButton(TorviWizardButtonKind Kind, const TorviWizardButton* Value);
    void SetButtonStart(const TorviWizardButton* Value) { SetButton(bkStart, Value); }
    void SetButtonBack(const TorviWizardButton* Value) { SetButton(bkBack, Value); }
    void SetButtonNext(const TorviWizardButton* Value) { SetButton(bkNext, Value); }
    void SetButtonFinish(const TorviWizardButton* Value) { SetButton(bkFinish, Value); }
    void SetButtonCancel(const TorviWizardButton* Value) { SetButton(bkCancel, Value); }
    void SetButtonHelp(const TorviWizardButton* Value) { SetButton(bkHelp, Value); }

    // Colour and width of the lines between the regions.
    QColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(const QColor& Value);
    int32_t BorderWidth() const { return FBorderWidth; }
    // Negative raises "Invalid Border Width: %d"; 0 turns every border off,
    // a positive width turns them on.
    void SetBorderWidth(int32_t Value);
    // Line along the top of the buttons panel.
    bool ButtonsBorder() const { return FNavButtonsBorder; }
    void SetButtonsBorder(bool Value);
    // Taken when above 34.
    int32_t ButtonsHeight() const;
    void SetButtonsHeight(int32_t Value);
    // Footer text left of the buttons.
    QString ButtonsText() const { return FNavButtonsText; }
    void SetButtonsText(const QString& Value);

    // --- Events --------------------------------------------------------------
    const TorviWizardPageChanging& OnPageChanging() const { return FOnPageChanging; }
    void SetOnPageChanging(TorviWizardPageChanging Value) { FOnPageChanging = std::move(Value); }
    const TorviWizardPageChanged& OnPageChanged() const { return FOnPageChanged; }
    void SetOnPageChanged(TorviWizardPageChanged Value) { FOnPageChanged = std::move(Value); }
    void SetOnButtonStartClick(TorviWizardStartClick Value) { FOnBtnStartClick = std::move(Value); }
    void SetOnButtonBackClick(TorviWizardBackClick Value) { FOnBtnBackClick = std::move(Value); }
    void SetOnButtonNextClick(TorviWizardNextClick Value) { FOnBtnNextClick = std::move(Value); }
    void SetOnButtonFinishClick(TorviWizardFinishClick Value) {
        FOnBtnFinishClick = std::move(Value);
    }
    void SetOnButtonCancelClick(TorviWizardCancelClick Value) {
        FOnBtnCancelClick = std::move(Value);
    }
    void SetOnButtonHelpClick(TorviWizardHelpClick Value) { FOnBtnHelpClick = std::move(Value); }

    // The painted regions (for the form's own use and for tests).
    TorviWizardSteps* StepsPanel() const { return FSteps; }
    TorviWizardTitle* TitleBar() const { return FTitle; }
    TorviWizardButtonsAccess* ButtonsPanel() const { return FNavButtonsPanel; }

  protected:
    // Keeps the wizard filling its owner.
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    // Enter clicks the default navigation button when the focused control
    // leaves the key to the window.
    void keyPressEvent(QKeyEvent* Event) override;

  private:
    friend class TorviWizardPage;
    friend class TorviWizardSteps;
    friend class TorviWizardTitle;
    friend class TorviWizardButton;

    void ShowPage(TorviWizardPage* P);
    void UpdateButtons();
    void ArrangeButtons(const QRect& Area);
    void ButtonClick(TorviWizardButtonKind Kind);
    void Relayout(bool Repaint, bool AllPages);
    void DoRelayout(int32_t TitleHeight, bool Repaint, bool AllPages);
    void ActivatePageIndex();
    void InsertPage(TorviWizardPage* Page);
    void RemovePage(TorviWizardPage* Page);
    QRect PageBounds() const;
    void PlacePage(TorviWizardPage* Page) const;
    void AlignParts();
    static QWidget* CheckOwner(QWidget* AOwner);
    void RepaintStepsAndTitle();
    void UpdateAccessibleTexts();
    bool RaiseButtonEvent(const TorviWizardButtonClick& Handler);

    std::vector<TorviWizardPage*> FPages;
    bool FInSetActivePage = false;
    bool FInChangeTitle = false;
    TorviWizardSteps* FSteps = nullptr;
    TorviWizardTitle* FTitle = nullptr;
    QColor FBorderColor;
    int32_t FBorderWidth = 1;
    bool FNavButtonsBorder = true;
    TorviWizardButtonsAccess* FNavButtonsPanel = nullptr;
    std::array<std::unique_ptr<TorviWizardButton>, kTorviWizardButtonCount> FNavButtons;
    QString FNavButtonsText;
    TorviWizardPage* FActivePage = nullptr;
    int32_t FPageIndex = -1;
    bool FLoading = false;
    QWidget* FOwnerWidget = nullptr;
    TorviWizardPageChanging FOnPageChanging;
    TorviWizardPageChanged FOnPageChanged;
    TorviWizardButtonClick FOnBtnStartClick;
    TorviWizardButtonClick FOnBtnBackClick;
    TorviWizardButtonClick FOnBtnNextClick;
    TorviWizardButtonClick FOnBtnFinishClick;
    TorviWizardButtonClick FOnBtnCancelClick;
    TorviWizardButtonClick FOnBtnHelpClick;
};
