/*
 * Tests for the open/save file dialog wrapper, which packs its title, start folder, filter string,
 * default extension and file name into a request, hands it to a hook instead of a real dialog, and
 * copies the answer back only when the hook accepts. The fixture installs a hook that records
 * every request and answers from the optional `answer` field, so an empty `answer` acts as a
 * cancel. A parameterised suite checks how option sets map onto a QFileDialog through BuildRequest
 * and ConfigureDialog, and a last test covers turning pipe-separated filter pairs into Qt name
 * filters.
 */
#include "components/OpenSaveFileDialog.h"

#include <QFileDialog>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>

#include <optional>

namespace {

class FileDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dialog.SetTitle("Open configuration");
        dialog.SetInitialDir("/tmp");
        dialog.SetFilter("CANdb files (*.dbc)|*.dbc|All files|*");
        dialog.SetDefaultExt(".dbc");
        dialog.SetFileName("old.dbc");
        // The hook is a static setting shared by every dialog and captures this, so TearDown must
        // clear it before the fixture is destroyed.
        TOpenSaveFileDialog::SetDialogHook(
            [this](const TOpenSaveFileRequest& Request, TOpenSaveFileAnswer& Answer) {
                // The request is stored before the accept decision, so a cancelled call still
                // leaves it for the test to inspect.
                request = Request;
                // Returning false is how the hook reports a cancel; the dialog then keeps its
                // previous file name, filter index and options.
                if (!answer)
                    return false;
                Answer = *answer;
                return true;
            });
    }
    void TearDown() override { TOpenSaveFileDialog::SetDialogHook(nullptr); }

    QWidget owner;
    // The owner is declared first so it is built before the dialog and outlives it.
    TOpenSaveFileDialog dialog{&owner};
    std::optional<TOpenSaveFileRequest> request;
    std::optional<TOpenSaveFileAnswer> answer;
};

TEST_F(FileDialogTest, OpenHandsTheSettingsToTheDialogAndTakesTheChoice) {
    // The answer carries a filter index of 1, which the dialog reports back as FilterIndex 2,
    // while its own starting index 1 goes out as nFilterIndex 0: the dialog counts from one and
    // the request from zero.
    answer = TOpenSaveFileAnswer{"/tmp/new.dbc", 1, false};
    ASSERT_TRUE(dialog.DoFileOpen());
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->fSave);
    EXPECT_EQ(request->pParent, &owner);
    EXPECT_EQ(request->sTitle, "Open configuration");
    EXPECT_EQ(request->sInitialDir, "/tmp");
    EXPECT_EQ(request->sFileName, "old.dbc");
    // A name that already shows its pattern is kept as it is, and "All files|*" gains " (*)".
    EXPECT_EQ(request->lFilters, QStringList({"CANdb files (*.dbc)", "All files (*)"}));
    EXPECT_EQ(request->nFilterIndex, 0);
    // The leading dot of ".dbc" is dropped for the Qt default suffix.
    EXPECT_EQ(request->sDefaultSuffix, "dbc");
    EXPECT_FALSE(request->fShowReadOnly);
    EXPECT_EQ(dialog.FileName(), "/tmp/new.dbc");
    EXPECT_EQ(dialog.FilterIndex(), 2);
}

TEST_F(FileDialogTest, CancelChangesNothing) {
    // Options are set before the cancel so the test can check that a cancel leaves them untouched
    // as well.
    dialog.SetOptions({osHideReadOnly, osMustExist});
    EXPECT_FALSE(dialog.DoFileOpen());
    EXPECT_EQ(dialog.FileName(), "old.dbc");
    // 1 is the dialog's starting filter index, untouched by the cancel.
    EXPECT_EQ(dialog.FilterIndex(), 1);
    EXPECT_EQ(dialog.Options(), (TOpenSaveFileOptions{osHideReadOnly, osMustExist}));
}

TEST_F(FileDialogTest, ReadOnlyTickIsKeptForOpenOnly) {
    dialog.SetOptions({});
    // The third field ticks read-only; a save must ignore it, an open must keep it as osReadOnly.
    answer = TOpenSaveFileAnswer{"/tmp/a.dbc", 0, true};
    ASSERT_TRUE(dialog.DoFileSave());
    EXPECT_FALSE(dialog.Options().Contains(osReadOnly));
    ASSERT_TRUE(dialog.DoFileOpen());
    // With the option set emptied, the open request asks for the read-only box to be shown.
    EXPECT_TRUE(request->fShowReadOnly);
    EXPECT_TRUE(dialog.Options().Contains(osReadOnly));
}

TEST_F(FileDialogTest, FileNamesStayWithinTheBuffer) {
    // 300 characters must exceed kMaxFileName for the size check below to hold.
    dialog.SetFileName(QString(300, 'a'));
    // The leading slash makes this name one character longer than kMaxFileName.
    answer = TOpenSaveFileAnswer{"/" + QString(TOpenSaveFileDialog::kMaxFileName, 'b'), 0, false};
    EXPECT_FALSE(dialog.DoFileSave()) << "a chosen name longer than the buffer is refused";
    // The starting name is cut to the buffer size on the way out.
    EXPECT_EQ(request->sFileName.size(), TOpenSaveFileDialog::kMaxFileName);
    EXPECT_EQ(dialog.FileName(), QString(300, 'a'));
    // After the chop the name is exactly kMaxFileName long, the longest that is accepted.
    answer->sFileName.chop(1);
    EXPECT_TRUE(dialog.DoFileSave());
    EXPECT_EQ(dialog.FileName().size(), TOpenSaveFileDialog::kMaxFileName);
}

struct TOptionCase {
    TOpenSaveFileOptions Options;
    bool Save;
    QFileDialog::FileMode Mode;
    bool ConfirmOverwrite;
};

// Names are taken by position, so this array must list the cases in the same order as the Values
// in INSTANTIATE_TEST_SUITE_P below.
std::string OptionCaseName(const ::testing::TestParamInfo<TOptionCase>& Info) {
    static const char* const names[] = {"HideReadOnly", "MustExist", "OverwritePrompt",
                                        "NoChangeDir"};
    return names[Info.index];
}

class OptionMapping : public ::testing::TestWithParam<TOptionCase> {};

TEST_P(OptionMapping, ConfiguresQFileDialog) {
    const TOptionCase& c = GetParam();
    TOpenSaveFileDialog d(nullptr);
    d.SetOptions(c.Options);
    d.SetFilter("Text|*.txt;*.log|All|*");
    d.SetTitle("Pick");
    d.SetDefaultExt("txt");
    QFileDialog q;
    // BuildRequest produces the request without showing anything, and ConfigureDialog applies it
    // to a plain QFileDialog that is never run.
    TOpenSaveFileDialog::ConfigureDialog(q, d.BuildRequest(c.Save));
    EXPECT_EQ(q.fileMode(), c.Mode);
    EXPECT_EQ(q.acceptMode(), c.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Overwrite confirmation is on exactly when DontConfirmOverwrite is absent.
    EXPECT_EQ(!q.testOption(QFileDialog::DontConfirmOverwrite), c.ConfirmOverwrite);
    EXPECT_EQ(q.nameFilters(), QStringList({"Text (*.txt *.log)", "All (*)"}));
    // The starting filter index 1 selects the first name filter.
    EXPECT_EQ(q.selectedNameFilter(), "Text (*.txt *.log)");
    EXPECT_EQ(q.defaultSuffix(), "txt");
    EXPECT_EQ(q.windowTitle(), "Pick");
    EXPECT_TRUE(q.isSizeGripEnabled());
}

// osMustExist is the only case mapped to ExistingFile; the last case shows that a save without
// osOverwritePrompt does not confirm overwriting.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionMapping,
    ::testing::Values(TOptionCase{{osHideReadOnly}, false, QFileDialog::AnyFile, false},
                      TOptionCase{{osMustExist}, false, QFileDialog::ExistingFile, false},
                      TOptionCase{{osOverwritePrompt}, true, QFileDialog::AnyFile, true},
                      TOptionCase{
                          {osHideReadOnly, osNoChangeDir}, true, QFileDialog::AnyFile, false}),
    OptionCaseName);

// Semicolons between patterns become spaces, a trailing name with no pattern is dropped, and an
// empty string gives no filters.
TEST(FileDialogFilters, PairsBecomeNameFilters) {
    EXPECT_EQ(components::FileDialogFilters("Configs (*.dbc)|*.dbc"),
              QStringList({"Configs (*.dbc)"}));
    EXPECT_EQ(components::FileDialogFilters("A|*.a;*.b|B|*.c|Dangling"),
              QStringList({"A (*.a *.b)", "B (*.c)"}));
    EXPECT_TRUE(components::FileDialogFilters("").isEmpty());
}

} // namespace
