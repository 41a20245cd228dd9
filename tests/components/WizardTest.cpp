/*
 * Tests TorviWizard, a page-based wizard: pages added between BeginLoading and EndLoading,
 * navigation buttons whose click handlers may stop the move, and an OnPageChanging/OnPageChanged
 * pair in which the changing handler may redirect to another of the wizard's pages. Further tests
 * cover button layout and default-button rules, Enter-key routing, page deletion and moves between
 * wizards, checked errors, copied settings, geometry rules of the steps, title and buttons panels,
 * accessibility, accelerators and painting of the steps panel. The fixture builds an 834x541 form
 * holding a wizard with four pages and logs every event as text, so tests compare exact event
 * order.
 */
#include "components/TorviEdit.h"
#include "components/TorviWizard.h"
#include "components/TorviWizardButton.h"
#include "components/TorviWizardButtonsAccess.h"
#include "components/TorviWizardError.h"
#include "components/TorviWizardPage.h"
#include "components/TorviWizardSteps.h"
#include "components/TorviWizardStepsSettings.h"
#include "components/TorviWizardTitle.h"
#include "components/TorviWizardTitleSettings.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Indexed by button kind, so the order must match bkStart through bkHelp; the loops below use
// kinds as indices.
const char* const kKindNames[] = {"Start", "Back", "Next", "Finish", "Cancel", "Help"};

class WizardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The form owns the wizard and, through it, the pages, so freeing the form frees them all.
        form = std::make_unique<QWidget>();
        form->resize(834, 541);
        wizard = new TorviWizard(form.get());
        // While loading, page changes raise no events; EndLoading then opens page 0 with one
        // changing/changed pair.
        wizard->BeginLoading();
        for (int i = 0; i < 4; ++i)
            pages.push_back(wizard->AddPage());
        wizard->EndLoading();
        // The target index is logged before any redirect, so a redirected change logs the
        // requested page and then the page actually shown.
        wizard->SetOnPageChanging([this](TorviWizard*, TorviWizardPage*& To) {
            log.push_back("changing:" + std::to_string(wizard->IndexOfPage(To)));
            if (redirect)
                To = redirect;
        });
        wizard->SetOnPageChanged([this](TorviWizard*) {
            log.push_back("changed:" + std::to_string(wizard->PageIndex()));
        });
        // Builds one handler per kind that logs its name and sets Stop from stopButtons, so one
        // flag stops every button.
        auto button = [this](const char* Name) {
            return [this, Name](TorviWizard*, bool& Stop) {
                log.push_back(Name);
                Stop = stopButtons;
            };
        };
        wizard->SetOnButtonStartClick(button("start"));
        wizard->SetOnButtonBackClick(button("back"));
        wizard->SetOnButtonNextClick(button("next"));
        wizard->SetOnButtonFinishClick(button("finish"));
        wizard->SetOnButtonCancelClick(button("cancel"));
        wizard->SetOnButtonHelpClick(button("help"));
    }

    QPushButton* Btn(TorviWizardButtonKind Kind) const { return wizard->Button(Kind).Control(); }

    std::unique_ptr<QWidget> form;
    TorviWizard* wizard = nullptr;
    std::vector<TorviWizardPage*> pages;
    std::vector<std::string> log;
    TorviWizardPage* redirect = nullptr;
    bool stopButtons = false;
};

using Log = std::vector<std::string>;

// An index set while loading is not kept; EndLoading still opens page 0.
TEST(WizardLoading, OpensOnFirstPageWithEventsWhateverIndexWasStored) {
    QWidget form;
    TorviWizard wizard(&form);
    Log log;
    wizard.SetOnPageChanging([&](TorviWizard*, TorviWizardPage*& To) {
        log.push_back("changing:" + std::to_string(wizard.IndexOfPage(To)));
    });
    wizard.SetOnPageChanged([&](TorviWizard*) { log.push_back("changed"); });
    wizard.BeginLoading();
    for (int i = 0; i < 8; ++i)
        wizard.AddPage();
    wizard.SetPageIndex(6);
    EXPECT_TRUE(log.empty());
    wizard.EndLoading();
    EXPECT_EQ(wizard.PageIndex(), 0);
    EXPECT_EQ(wizard.ActivePage(), wizard.Page(0));
    EXPECT_TRUE(wizard.Page(0)->isVisibleTo(&wizard));
    EXPECT_FALSE(wizard.Page(6)->isVisibleTo(&wizard));
    EXPECT_EQ(log, (Log{"changing:0", "changed"}));
}

// A new page shows Back, Next and Cancel; Start, Finish and Help stay hidden.
TEST_F(WizardTest, StartsOnFirstPageWithItsButtons) {
    EXPECT_EQ(wizard->PageIndex(), 0);
    EXPECT_EQ(wizard->PageCount(), 4);
    EXPECT_FALSE(Btn(bkBack)->isHidden());
    EXPECT_FALSE(Btn(bkNext)->isHidden());
    EXPECT_FALSE(Btn(bkCancel)->isHidden());
    EXPECT_TRUE(Btn(bkStart)->isHidden());
    EXPECT_TRUE(Btn(bkFinish)->isHidden());
    EXPECT_TRUE(Btn(bkHelp)->isHidden());
}

TEST_F(WizardTest, BackOnFirstAndNextOnLastPageDoNothing) {
    Btn(bkBack)->click();
    EXPECT_EQ(wizard->PageIndex(), 0);
    wizard->SetPageIndex(3);
    log.clear();
    Btn(bkNext)->click();
    EXPECT_EQ(wizard->PageIndex(), 3);
    // At either end the click is dropped before the button handler runs.
    EXPECT_TRUE(log.empty()) << "not even the button event";
}

TEST_F(WizardTest, NextRaisesButtonThenChangingThenChanged) {
    Btn(bkNext)->click();
    EXPECT_EQ(wizard->ActivePage(), pages[1]);
    // Order: the button event, then changing with target 1, then changed.
    EXPECT_EQ(log, (Log{"next", "changing:1", "changed:1"}));
    EXPECT_TRUE(pages[1]->isVisibleTo(wizard));
    EXPECT_FALSE(pages[0]->isVisibleTo(wizard));
}

TEST_F(WizardTest, StopInButtonEventKeepsThePage) {
    stopButtons = true;
    Btn(bkNext)->click();
    EXPECT_EQ(wizard->PageIndex(), 0);
    EXPECT_EQ(log, (Log{"next"}));
}

TEST_F(WizardTest, ChangingHandlerMayRedirectTheChange) {
    redirect = pages[3];
    Btn(bkNext)->click();
    EXPECT_EQ(wizard->ActivePage(), pages[3]);
    EXPECT_EQ(wizard->PageIndex(), 3);
    // The changing handler saw target 1 and redirected to page 3, which the changed event reports.
    EXPECT_EQ(log, (Log{"next", "changing:1", "changed:3"}));
}

TEST_F(WizardTest, ChangingHandlerCannotRedirectToAForeignPage) {
    QWidget otherForm;
    TorviWizard other(&otherForm);
    // A page of another wizard is not accepted as a redirect, so the wizard stays on page 0.
    redirect = other.AddPage();
    Btn(bkNext)->click();
    EXPECT_EQ(wizard->ActivePage(), pages[0]);
    EXPECT_EQ(wizard->PageIndex(), 0);
}

TEST_F(WizardTest, BackAndStartMoveBackwards) {
    // Start and Back must be both visible and enabled on page 2 before they can be clicked.
    pages[2]->SetVisibleButtons({bkStart, bkBack, bkNext});
    pages[2]->SetEnabledButtons({bkStart, bkBack, bkNext});
    wizard->SetPageIndex(2);
    log.clear();
    Btn(bkBack)->click();
    EXPECT_EQ(wizard->PageIndex(), 1);
    wizard->SetPageIndex(2);
    log.clear();
    Btn(bkStart)->click();
    EXPECT_EQ(wizard->PageIndex(), 0);
    EXPECT_EQ(log, (Log{"start", "changing:0", "changed:0"}));
}

TEST_F(WizardTest, FinishCancelAndHelpOnlyRaiseTheirEvent) {
    pages[0]->SetVisibleButtons({bkFinish, bkCancel, bkHelp});
    pages[0]->SetEnabledButtons({bkFinish, bkCancel, bkHelp});
    Btn(bkFinish)->click();
    Btn(bkCancel)->click();
    Btn(bkHelp)->click();
    EXPECT_EQ(wizard->PageIndex(), 0);
    // These three raise only their own event and leave the page as it is.
    EXPECT_EQ(log, (Log{"finish", "cancel", "help"}));
}

struct TArrangeCase {
    const char* Name;
    TorviWizardButtonSet Visible;
    TorviWizardButtonSet Enabled;
    std::vector<TorviWizardButtonKind> Order; // left to right
    bool NextDefault;
    bool FinishDefault;
};

class ButtonArrangement : public WizardTest, public ::testing::WithParamInterface<TArrangeCase> {};

TEST_P(ButtonArrangement, RightAlignedInKindOrderWithDefaultButton) {
    const TArrangeCase& c = GetParam();
    pages[1]->SetVisibleButtons(c.Visible);
    pages[1]->SetEnabledButtons(c.Enabled);
    // Start from a state where no button carries the default mark.
    Btn(bkNext)->setDefault(false);
    wizard->SetPageIndex(1);

    const QWidget* panel = wizard->ButtonsPanel();
    // Buttons are placed right to left from 5 pixels inside the panel's right edge with 5-pixel
    // gaps, each centred vertically, so the loop walks Order backwards.
    int32_t right = panel->width() - 5;
    for (auto it = c.Order.rbegin(); it != c.Order.rend(); ++it) {
        const QPushButton* b = Btn(*it);
        SCOPED_TRACE(kKindNames[*it]);
        EXPECT_FALSE(b->isHidden());
        EXPECT_EQ(b->x() + b->width(), right);
        EXPECT_EQ(b->y(), panel->height() / 2 - b->height() / 2);
        right = b->x() - 5;
    }
    for (int k = bkStart; k <= bkHelp; ++k) {
        const auto kind = static_cast<TorviWizardButtonKind>(k);
        SCOPED_TRACE(kKindNames[k]);
        // Visibility and enabled state follow the page's two sets exactly.
        EXPECT_EQ(!Btn(kind)->isHidden(), c.Visible.Contains(kind));
        EXPECT_EQ(Btn(kind)->isEnabled(), c.Enabled.Contains(kind));
    }
    // Next is the default when visible and enabled; otherwise Finish is when visible and enabled;
    // the NothingEnabled case shows neither gets the mark.
    EXPECT_EQ(Btn(bkNext)->isDefault(), c.NextDefault);
    EXPECT_EQ(Btn(bkFinish)->isDefault(), c.FinishDefault);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ButtonArrangement,
    ::testing::Values(
        TArrangeCase{"FinishPage",
                     {bkStart, bkBack, bkFinish, bkCancel},
                     {bkStart, bkBack, bkFinish},
                     {bkStart, bkBack, bkFinish, bkCancel},
                     false,
                     true},
        TArrangeCase{"OrdinaryPage",
                     {bkBack, bkNext, bkCancel},
                     {bkBack, bkNext, bkCancel},
                     {bkBack, bkNext, bkCancel},
                     true,
                     false},
        TArrangeCase{"AllSix",
                     {bkStart, bkBack, bkNext, bkFinish, bkCancel, bkHelp},
                     {bkStart, bkBack, bkNext, bkFinish, bkCancel, bkHelp},
                     {bkStart, bkBack, bkNext, bkFinish, bkCancel, bkHelp},
                     true,
                     false},
        TArrangeCase{"NextDisabledFinishVisible",
                     {bkNext, bkFinish},
                     {bkFinish},
                     {bkNext, bkFinish},
                     false,
                     true},
        TArrangeCase{"NothingEnabled", {bkNext, bkCancel}, {}, {bkNext, bkCancel}, false, false}),
    [](const ::testing::TestParamInfo<TArrangeCase>& Info) { return Info.param.Name; });

TEST_F(WizardTest, EnterClicksTheVisibleEnabledDefaultButton) {
    // Next keeps its default mark while hidden; Finish gets one too.
    pages[0]->SetVisibleButtons({bkStart, bkBack, bkFinish, bkCancel});
    pages[0]->SetEnabledButtons({bkStart, bkBack, bkFinish});
    ASSERT_TRUE(Btn(bkNext)->isDefault());
    ASSERT_TRUE(Btn(bkFinish)->isDefault());
    // The key goes to the page; of the two marked buttons only Finish is visible, and only it
    // logs.
    QTest::keyClick(pages[0], Qt::Key_Return);
    EXPECT_EQ(log, (Log{"finish"}));
}

TEST_F(WizardTest, EnterInAnEditWithPendingInputConfirmsInsteadOfNext) {
    auto* edit = new TorviEdit(pages[0]);
    int updates = 0;
    edit->SetOnUpdate([&](TorviEdit*) { ++updates; });
    edit->setText("12");
    // The first Enter confirms the pending "12" through OnUpdate and does not move the page.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(wizard->PageIndex(), 0);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(wizard->PageIndex(), 1) << "nothing left to confirm: Enter goes to Next";
}

// Next stays the default button when the focus has visited it or another
// navigation button, and Enter (main or keypad) reaches it from any control
// of the page that does not use the key itself.
TEST_F(WizardTest, EnterPressesNextAfterTheFocusHasMovedOn) {
    auto* radio = new QRadioButton("&Choice", pages[1]);
    auto* edit = new QLineEdit(pages[1]);
    auto* radio2 = new QRadioButton("C&hoice", pages[2]);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 2000));
    // A click on Next gives it the focus; the new page takes it away.
    QTest::mouseClick(Btn(bkNext), Qt::LeftButton);
    ASSERT_EQ(wizard->PageIndex(), 1);
    // A visit of Back leaves its own default mark behind neither.
    Btn(bkBack)->setFocus();
    radio->setFocus();
    EXPECT_TRUE(Btn(bkNext)->isDefault());
    EXPECT_FALSE(Btn(bkBack)->isDefault());

    // Each press gives a target, a key with its modifiers, and the page expected afterwards.
    struct Press {
        QWidget* target;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int page;
    };
    // Return on a radio button of page 1 leads to page 2, and keypad Enter on a radio button of
    // page 2 leads to page 3.
    const Press presses[] = {{radio, Qt::Key_Return, Qt::NoModifier, 2},
                             {radio2, Qt::Key_Enter, Qt::KeypadModifier, 3}};
    for (const Press& p : presses) {
        SCOPED_TRACE(p.page);
        p.target->setFocus();
        QTest::keyClick(p.target, p.key, p.modifiers);
        EXPECT_EQ(wizard->PageIndex(), p.page);
    }
    // Back on page 1 to try Enter in a plain QLineEdit.
    wizard->SetPageIndex(1);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(wizard->PageIndex(), 2) << "a plain edit leaves Enter to Next";

    // Enter on a focused push button of the page presses that button.
    auto* browse = new QPushButton("Bro&wse...", pages[2]);
    // A child created after its window is shown stays hidden until shown itself.
    browse->show();
    int browsed = 0;
    QObject::connect(browse, &QPushButton::clicked, [&] { ++browsed; });
    browse->setFocus();
    QTest::keyClick(browse, Qt::Key_Return);
    EXPECT_EQ(browsed, 1);
    EXPECT_EQ(wizard->PageIndex(), 2);

    // Enter on a focused navigation button presses that button.
    log.clear();
    Btn(bkBack)->setFocus();
    QTest::keyClick(Btn(bkBack), Qt::Key_Return);
    EXPECT_EQ(wizard->PageIndex(), 1);
    // Only the first entry is checked; changing and changed entries follow it.
    EXPECT_EQ(log.front(), "back");
}

TEST_F(WizardTest, EnableButtonChangesOnlyVisibleKinds) {
    const TorviWizardButtonSet before = pages[0]->EnabledButtons();
    // Help is not visible on page 0, so enabling it changes nothing; Next is visible, so its set
    // entry and control follow.
    pages[0]->EnableButton(bkHelp, true);
    EXPECT_EQ(pages[0]->EnabledButtons(), before);
    pages[0]->EnableButton(bkNext, false);
    EXPECT_FALSE(pages[0]->EnabledButtons().Contains(bkNext));
    EXPECT_FALSE(Btn(bkNext)->isEnabled());
    pages[0]->EnableButton(bkNext, true);
    EXPECT_TRUE(Btn(bkNext)->isEnabled());
}

TEST_F(WizardTest, NextPageAndPreviousPageWrapAround) {
    wizard->SetPageIndex(3);
    // Unlike the buttons, NextPage and PreviousPage wrap from last to first and back.
    wizard->NextPage();
    EXPECT_EQ(wizard->PageIndex(), 0);
    wizard->PreviousPage();
    EXPECT_EQ(wizard->PageIndex(), 3);
    wizard->PreviousPage();
    EXPECT_EQ(wizard->PageIndex(), 2);
}

TEST_F(WizardTest, InvalidPageIndexesAndForeignPagesAreIgnored) {
    log.clear();
    // 4 equals the page count, so it and -1 are out of range; they and a foreign page are ignored
    // without events.
    wizard->SetPageIndex(4);
    wizard->SetPageIndex(-1);
    QWidget otherForm;
    TorviWizard other(&otherForm);
    TorviWizardPage* foreign = other.AddPage();
    wizard->SetActivePage(foreign);
    EXPECT_EQ(wizard->PageIndex(), 0);
    EXPECT_EQ(wizard->ActivePage(), pages[0]);
    EXPECT_TRUE(log.empty());
}

TEST_F(WizardTest, PageIndexWritesDuringAPageChangeAreIgnored) {
    // A page index write from inside the changing handler is ignored, so the change to 1 completes
    // as asked.
    wizard->SetOnPageChanging([this](TorviWizard*, TorviWizardPage*&) { wizard->SetPageIndex(3); });
    wizard->SetPageIndex(1);
    EXPECT_EQ(wizard->PageIndex(), 1);
}

TEST_F(WizardTest, AddPageNamesAndActivatesTheNewPage) {
    // Added outside loading, the fifth page is named after its one-based number and becomes
    // active.
    TorviWizardPage* page = wizard->AddPage();
    EXPECT_EQ(page->Title(), "Page 5");
    EXPECT_EQ(page->SubTitle(), "Subtitle of Page 5");
    EXPECT_EQ(page->Caption(), "Page 5");
    EXPECT_EQ(page->Wizard(), wizard);
    EXPECT_EQ(page->PageIndex(), 4);
    EXPECT_EQ(wizard->ActivePage(), page);
}

TEST_F(WizardTest, CaptionKeepsItsOwnTextOnceSet) {
    // Once set, the caption no longer follows the title.
    pages[0]->SetCaption("1. Welcome");
    pages[0]->SetTitle("Welcome");
    EXPECT_EQ(pages[0]->Caption(), "1. Welcome");
}

TEST_F(WizardTest, DestroyingTheActivePageShowsTheOneNowAtItsPlace) {
    wizard->SetPageIndex(1);
    log.clear();
    // Deleting the active page at index 1 shows the former page 2, which has moved into index 1,
    // with a changing/changed pair.
    delete pages[1];
    EXPECT_EQ(wizard->PageCount(), 3);
    EXPECT_EQ(wizard->ActivePage(), pages[2]);
    EXPECT_EQ(wizard->PageIndex(), 1);
    EXPECT_TRUE(pages[2]->isVisibleTo(wizard));
    EXPECT_EQ(log, (Log{"changing:1", "changed:1"}));
}

TEST_F(WizardTest, DestroyingTheLastActivePageShowsTheNewLastPage) {
    wizard->SetPageIndex(3);
    delete pages[3];
    EXPECT_EQ(wizard->ActivePage(), pages[2]);
    EXPECT_EQ(wizard->PageIndex(), 2);
}

TEST_F(WizardTest, RemovingAPageBeforeTheActiveOneKeepsShowingTheSamePage) {
    wizard->SetPageIndex(2);
    log.clear();
    // DeletePage detaches the page without destroying it, so the test takes ownership; the shown
    // page keeps showing while its index drops from 2 to 1, with no events.
    wizard->DeletePage(pages[0]);
    std::unique_ptr<TorviWizardPage> detached(pages[0]);
    EXPECT_EQ(detached->Wizard(), nullptr);
    EXPECT_EQ(detached->PageIndex(), -1);
    EXPECT_EQ(wizard->PageCount(), 3);
    EXPECT_EQ(wizard->ActivePage(), pages[2]);
    EXPECT_EQ(wizard->PageIndex(), 1);
    EXPECT_TRUE(log.empty());
}

TEST_F(WizardTest, MovingAPageToAnotherWizard) {
    QWidget otherForm;
    TorviWizard other(&otherForm);
    // SetWizard removes the page from this wizard, adds it to the other, reparents it and makes it
    // active there.
    pages[3]->SetWizard(&other);
    EXPECT_EQ(wizard->PageCount(), 3);
    EXPECT_EQ(other.PageCount(), 1);
    EXPECT_EQ(other.ActivePage(), pages[3]);
    EXPECT_EQ(pages[3]->parentWidget(), &other);
    pages[3]->SetWizard(nullptr); // leaves before `other` goes
    delete pages[3];
}

TEST_F(WizardTest, ExceptionTextsAndNothingChanged) {
    struct TCase {
        const char* Message;
        std::function<void()> Call;
    };
    // Each call must throw ETorviWizardError with exactly this message text; a null owner already
    // fails in the constructor.
    const std::vector<TCase> cases = {
        {"TorviWizard needs TWinControl as owner", [] { TorviWizard w(nullptr); }},
        {"Steps setting object does not exists.", [&] { wizard->SetSteps(nullptr); }},
        {"Title setting object does not exists.", [&] { wizard->SetTitle(nullptr); }},
        {"Invalid Naviation Button", [&] { wizard->SetButtonNext(nullptr); }},
        {"Invalid Naviation Button",
         [&] { wizard->Button(static_cast<TorviWizardButtonKind>(6)); }},
        {"Invalid Border Width: -3", [&] { wizard->SetBorderWidth(-3); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        try {
            c.Call();
            ADD_FAILURE() << "no exception";
        } catch (const ETorviWizardError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
    // After the failed calls the border width is still 1 and the buttons border still on, so a
    // rejected value changes nothing.
    EXPECT_EQ(wizard->BorderWidth(), 1);
    EXPECT_TRUE(wizard->ButtonsBorder());
}

TEST_F(WizardTest, SettingsAndButtonsAreCopied) {
    QWidget otherForm;
    TorviWizard other(&otherForm);
    other.Steps().SetWidth(220);
    other.Steps().SetActiveColor(Qt::darkBlue);
    other.Title().SetHeight(60);
    other.ButtonNext().SetCaption("&Continue");
    other.ButtonNext().SetWidth(90);
    other.ButtonNext().SetModalResult(mrOk);

    // The setters take values from another wizard's settings and buttons and apply them to this
    // wizard's own objects and layout.
    wizard->SetSteps(&other.Steps());
    wizard->SetTitle(&other.Title());
    wizard->SetButtonNext(&other.ButtonNext());
    EXPECT_EQ(wizard->Steps().Width(), 220);
    EXPECT_EQ(wizard->StepsPanel()->width(), 220);
    EXPECT_EQ(wizard->Steps().ActiveColor(), QColor(Qt::darkBlue));
    EXPECT_EQ(wizard->TitleBar()->height(), 60);
    EXPECT_EQ(wizard->ButtonNext().Caption(), "&Continue");
    EXPECT_EQ(wizard->ButtonNext().ModalResult(), mrOk);
    EXPECT_EQ(Btn(bkNext)->width(), 90);
    // Next takes the copied width of 90 and stays 5 pixels left of Cancel.
    EXPECT_EQ(Btn(bkNext)->x() + 90 + 5, Btn(bkCancel)->x());

    // A settings object that belongs to no wizard is accepted as a source too.
    TorviWizardStepsSettings loose;
    loose.SetSize(12);
    wizard->SetSteps(&loose);
    EXPECT_EQ(wizard->Steps().Size(), 12);
    // A button with neither wizard nor control has an empty caption and zero width.
    TorviWizardButton empty(nullptr, nullptr);
    EXPECT_EQ(empty.Caption(), "");
    EXPECT_EQ(empty.Width(), 0);
}

struct TItemHeightCase {
    TorviStepPaintStyle Style;
    int32_t Value;
    int32_t Expected;
};

// The style value indexes the names, so the array must follow the enum order; names read like
// "Advanced51".
std::string ItemHeightCaseName(const ::testing::TestParamInfo<TItemHeightCase>& Info) {
    static const char* const styles[] = {"Standard", "Indented", "Advanced"};
    return styles[Info.param.Style] + std::to_string(Info.param.Value);
}

class ItemHeightRules : public WizardTest, public ::testing::WithParamInterface<TItemHeightCase> {};

TEST_P(ItemHeightRules, AcceptedOnlyAboveFifteenAndEvenInAdvancedStyle) {
    const TItemHeightCase& c = GetParam();
    wizard->Steps().SetPaintStyle(c.Style);
    wizard->Steps().SetItemHeight(c.Value);
    EXPECT_EQ(wizard->Steps().ItemHeight(), c.Expected);
}

// Rejected values end as 50: odd 51 and too small 14 in advanced style, 15 in standard style; even
// values above 15 stay, and odd 51 is kept in standard style.
INSTANTIATE_TEST_SUITE_P(
    Values, ItemHeightRules,
    ::testing::Values(TItemHeightCase{pspsAdvanced, 51, 50}, TItemHeightCase{pspsAdvanced, 60, 60},
                      TItemHeightCase{pspsAdvanced, 16, 16}, TItemHeightCase{pspsAdvanced, 14, 50},
                      TItemHeightCase{pspsStandard, 51, 51}, TItemHeightCase{pspsStandard, 15, 50},
                      TItemHeightCase{pspsIndented, 16, 16}),
    ItemHeightCaseName);

TEST_F(WizardTest, AdvancedItemHeightSetsTheTitleBarAndPageTop) {
    wizard->Steps().SetPaintStyle(pspsAdvanced);
    // In advanced style the title bar is one pixel taller than the item height: 50 gives 51, and
    // 60 gives 61.
    EXPECT_EQ(wizard->TitleBar()->height(), 51);
    wizard->Steps().SetItemHeight(60);
    EXPECT_EQ(wizard->TitleBar()->height(), 61);
    EXPECT_EQ(wizard->ActivePage()->y(), 61);
    // The page sits below the title bar and above the 35-pixel buttons panel.
    EXPECT_EQ(wizard->ActivePage()->height(), wizard->height() - 61 - 35);
    // Resizing keeps the title bar as it is.
    form->show();
    form->resize(900, 600);
    QApplication::processEvents();
    EXPECT_EQ(wizard->TitleBar()->height(), 61);
    // The page starts right of the 150-pixel steps panel: 750 by 600 - 61 - 35 = 504.
    EXPECT_EQ(wizard->ActivePage()->geometry(), QRect(150, 61, 900 - 150, 600 - 61 - 35));
    wizard->Steps().SetPaintStyle(pspsStandard);
    // Back in standard style the title bar takes the title settings' own height.
    EXPECT_EQ(wizard->TitleBar()->height(), wizard->Title().Height());
}

TEST_F(WizardTest, ItemEffectHeightFollowsItemHeightInAdvancedStyle) {
    TorviWizardStepsSettings& s = wizard->Steps();
    s.SetPaintStyle(pspsAdvanced);
    s.SetItemHeight(40);
    // Raising the item height to 40 lowers the larger effect height to 40.
    EXPECT_EQ(s.ItemEffectHeight(), 40) << "lowered to the item height";
    s.SetItemEffectHeight(44);
    // An effect height above the item height is refused, as is 7 below, leaving the earlier value.
    EXPECT_EQ(s.ItemEffectHeight(), 40);
    s.SetItemEffectHeight(30);
    EXPECT_EQ(s.ItemEffectHeight(), 30);
    s.SetItemEffectHeight(7);
    EXPECT_EQ(s.ItemEffectHeight(), 30);
}

TEST_F(WizardTest, OtherStepSettingsRules) {
    TorviWizardStepsSettings& s = wizard->Steps();
    s.SetSize(7);
    // 7 is refused and ends as 10; 8 is accepted.
    EXPECT_EQ(s.Size(), 10);
    s.SetSize(8);
    EXPECT_EQ(s.Size(), 8);
    s.SetStartX(0);
    s.SetStartY(-1);
    // A start of 0 or -1 ends as 10.
    EXPECT_EQ(s.StartX(), 10);
    EXPECT_EQ(s.StartY(), 10);
    s.SetWidth(149);
    // 149 ends as 150.
    EXPECT_EQ(s.Width(), 150);
    s.SetWidth(220);
    // A new width moves the page and title bar right and narrows the title bar to match.
    EXPECT_EQ(wizard->StepsPanel()->width(), 220);
    EXPECT_EQ(wizard->ActivePage()->x(), 220);
    EXPECT_EQ(wizard->TitleBar()->x(), 220);
    EXPECT_EQ(wizard->TitleBar()->width(), wizard->width() - 220);
}

TEST_F(WizardTest, BorderWidthSwitchesEveryBorder) {
    // Width 0 turns off the buttons, steps and title borders; any later positive width turns all
    // three back on.
    wizard->SetBorderWidth(0);
    EXPECT_FALSE(wizard->ButtonsBorder());
    EXPECT_FALSE(wizard->Steps().Border());
    EXPECT_FALSE(wizard->Title().Border());
    wizard->SetBorderWidth(2);
    EXPECT_TRUE(wizard->ButtonsBorder());
    EXPECT_TRUE(wizard->Steps().Border());
    EXPECT_TRUE(wizard->Title().Border());
}

TEST_F(WizardTest, ButtonsHeightAboveThirtyFourRelaysOut) {
    wizard->SetButtonsHeight(34);
    // 34 is refused and the height becomes 35; 45 is kept.
    EXPECT_EQ(wizard->ButtonsHeight(), 35);
    wizard->SetButtonsHeight(45);
    EXPECT_EQ(wizard->ButtonsHeight(), 45);
    // The buttons panel sits at the bottom, the page and steps panel shrink by the new height, and
    // the buttons stay vertically centred.
    EXPECT_EQ(wizard->ButtonsPanel()->y(), wizard->height() - 45);
    EXPECT_EQ(wizard->ActivePage()->height(), wizard->height() - wizard->TitleBar()->height() - 45);
    EXPECT_EQ(wizard->StepsPanel()->height(), wizard->height() - 45);
    EXPECT_EQ(Btn(bkNext)->y(), 45 / 2 - Btn(bkNext)->height() / 2);
}

TEST_F(WizardTest, FooterTextEndsLeftOfTheLeftmostButton) {
    // The footer text keeps 8 pixels from the panel's left and top and ends 8 pixels before the
    // leftmost visible button, Back on a default page.
    const QRect r = wizard->ButtonsPanel()->FooterTextRect();
    EXPECT_EQ(r.left(), 8);
    EXPECT_EQ(r.top(), 8);
    EXPECT_EQ(r.right() + 1, Btn(bkBack)->x() - 8);
    pages[0]->SetVisibleButtons({});
    // With no visible buttons the text runs to 8 pixels from the panel's right edge.
    EXPECT_EQ(wizard->ButtonsPanel()->FooterTextRect().right() + 1,
              wizard->ButtonsPanel()->width() - 8);
}

TEST_F(WizardTest, CancelWithModalResultClosesTheWindowUnlessStopped) {
    form->show();
    // With a modal result set, a Cancel click that is not stopped closes the window, but only once
    // the event loop runs.
    wizard->ButtonCancel().SetModalResult(mrCancel);
    stopButtons = true;
    Btn(bkCancel)->click();
    QApplication::processEvents();
    EXPECT_TRUE(form->isVisible());
    stopButtons = false;
    Btn(bkCancel)->click();
    EXPECT_TRUE(form->isVisible()) << "the close is posted, not immediate";
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(WizardTest, PageChangeConfirmsTheEditAndFocusesTheNewPage) {
    auto* edit = new TorviEdit(pages[0]);
    auto* target = new QLineEdit(pages[1]);
    QString confirmed;
    edit->SetOnUpdate([&](TorviEdit* Sender) {
        confirmed = Sender->text();
        log.push_back("update");
    });
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 2000));
    edit->setFocus();
    QTest::keyClicks(edit, "77");
    log.clear();
    Btn(bkNext)->click();
    EXPECT_EQ(confirmed, "77");
    // The edit's pending "77" is confirmed after changing and before changed; focus then moves to
    // the new page's first control.
    EXPECT_EQ(log, (Log{"next", "changing:1", "update", "changed:1"}));
    EXPECT_EQ(QApplication::focusWidget(), target);
}

TEST_F(WizardTest, AcceleratorsAndAccessibleNames) {
    pages[0]->SetCaption("1. Welcome");
    pages[0]->SetTitle("Welcome");
    pages[0]->SetSubTitle("Welcome to the wizard.");
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 2000));

    auto name = [](QWidget* W) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(W);
        return a ? a->text(QAccessible::Name) : QString();
    };
    // Accessible names drop the accelerator ampersand.
    EXPECT_EQ(name(Btn(bkNext)), "Next");
    EXPECT_EQ(name(Btn(bkCancel)), "Cancel");
    EXPECT_EQ(name(wizard->TitleBar()), "Welcome");
    EXPECT_EQ(wizard->TitleBar()->accessibleDescription(), "Welcome to the wizard.");
    // The steps panel describes the active step as its one-based number, the page count and its
    // caption.
    EXPECT_EQ(wizard->StepsPanel()->accessibleDescription(), "Step 1 of 4: 1. Welcome");
    EXPECT_FALSE(name(wizard->StepsPanel()).isEmpty());
    EXPECT_FALSE(name(wizard->ButtonsPanel()).isEmpty());
    EXPECT_EQ(name(pages[0]), "1. Welcome");

    // A mnemonic clicks its button after a short animation.
    auto press = [this](Qt::Key Key, int Page) {
        QTest::keyClick(form.get(), Key, Qt::AltModifier);
        for (int i = 0; i < 100 && wizard->PageIndex() != Page; ++i)
            QTest::qWait(10);
        return wizard->PageIndex();
    };
    EXPECT_EQ(press(Qt::Key_N, 1), 1);
    EXPECT_EQ(log, (Log{"next", "changing:1", "changed:1"}));
    EXPECT_EQ(press(Qt::Key_B, 0), 0);
    // Hidden buttons take no accelerator.
    log.clear();
    // Finish is hidden on this page; after a fixed 300 ms wait nothing may have been logged.
    QTest::keyClick(form.get(), Qt::Key_F, Qt::AltModifier);
    QTest::qWait(300);
    EXPECT_TRUE(log.empty());
}

TEST_F(WizardTest, TabOrderOfTheButtonsFollowsTheirPlaces) {
    pages[0]->SetVisibleButtons({bkStart, bkBack, bkNext, bkFinish, bkCancel, bkHelp});
    std::vector<QWidget*> chain;
    // Following the focus chain from Start must visit the six buttons in kind order, which is also
    // their left-to-right order.
    QWidget* w = Btn(bkStart);
    for (int i = 0; i < 6; ++i, w = w->nextInFocusChain())
        chain.push_back(w);
    for (int k = bkStart; k <= bkHelp; ++k)
        EXPECT_EQ(chain[k], Btn(static_cast<TorviWizardButtonKind>(k))) << kKindNames[k];
}

// --- Painting ------------------------------------------------------------------

class StepsPainting : public WizardTest {
  protected:
    QImage Grab() {
        // Flushes pending layout and paint work so the grab shows the current state.
        QApplication::processEvents();
        return wizard->StepsPanel()->grab().toImage();
    }
};

TEST_F(StepsPainting, AdvancedMarksTheActiveRowWithANotch) {
    TorviWizardStepsSettings& s = wizard->Steps();
    s.SetPaintStyle(pspsAdvanced);
    s.SetActiveColor(QColor(128, 0, 0));
    s.SetBackgroundColor(QColor(255, 255, 255));
    pages[2]->SetColor(QColor(0, 200, 0));
    wizard->SetBorderColor(QColor(0, 0, 255));
    wizard->SetPageIndex(2);
    const QImage img = Grab();
    const int IH = s.ItemHeight();
    const int W = img.width();
    // Rows are ItemHeight tall, so active page 2 is centred at 2 * IH + IH / 2.
    const int mid = 2 * IH + IH / 2;
    EXPECT_EQ(img.pixelColor(3, mid), QColor(128, 0, 0)) << "active row";
    EXPECT_EQ(img.pixelColor(3, IH / 2), QColor(255, 255, 255)) << "other row";
    // The right end of the active row is notched in the active page's colour, while the border
    // colour runs beside the other rows and below the last row.
    EXPECT_EQ(img.pixelColor(W - 3, mid), QColor(0, 200, 0)) << "notch in the page colour";
    EXPECT_EQ(img.pixelColor(W - 1, IH / 2), QColor(0, 0, 255)) << "border beside other rows";
    EXPECT_EQ(img.pixelColor(W - 1, img.height() - 2), QColor(0, 0, 255)) << "below the rows";
    EXPECT_EQ(img.pixelColor(W - IH / 2 - 4, mid), QColor(128, 0, 0)) << "bar left of the notch";
}

TEST_F(StepsPainting, AdvancedNotchOfTheFirstRowTakesTheTitleColour) {
    wizard->Steps().SetPaintStyle(pspsAdvanced);
    wizard->Title().SetBackgroundColor(QColor(10, 20, 30));
    const QImage img = Grab();
    // Page 0 is active here, and its notch takes the title bar's colour instead of a page colour.
    EXPECT_EQ(img.pixelColor(img.width() - 3, wizard->Steps().ItemHeight() / 2),
              QColor(10, 20, 30));
}

TEST_F(StepsPainting, IndentedStyleIndentsAllButFirstAndLastStep) {
    TorviWizardStepsSettings& s = wizard->Steps();
    s.SetPaintStyle(pspsIndented);
    s.SetDeactiveColor(QColor(1, 2, 3));
    s.SetActiveColor(QColor(200, 0, 0));
    const int size = s.Size();
    // Squares sit on a grid of 2 * size steps from StartX and StartY; this samples the centre of
    // one.
    auto square = [&](const QImage& Img, int Column, int Row) {
        return Img.pixelColor(s.StartX() + Column * 2 * size + size / 2,
                              s.StartY() + Row * 2 * size + size / 2);
    };
    const QImage img = Grab();
    // Page 0 is active, so its square is red; steps 1 and 2 are one column in, step 3 is back in
    // column 0.
    EXPECT_EQ(square(img, 0, 0), QColor(200, 0, 0));
    EXPECT_EQ(square(img, 1, 1), QColor(1, 2, 3));
    EXPECT_EQ(square(img, 1, 2), QColor(1, 2, 3));
    EXPECT_EQ(square(img, 0, 3), QColor(1, 2, 3));
    s.SetPaintStyle(pspsStandard);
    const QImage flat = Grab();
    // In standard style step 2 is back in column 0.
    EXPECT_EQ(square(flat, 0, 2), QColor(1, 2, 3));
}

} // namespace
