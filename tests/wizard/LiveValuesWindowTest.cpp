// The live view driven through its widgets, off screen, against
// calvo-module-sim on the test program's virtual bus: hiding a curve from the
// legend, zooming and following again, a silence cut out of the curve and
// marked in the table, recording to a file, and a window that fits a small
// screen and the keyboard.

#include "../support/SimProcess.h"

#include "config/SymbolsObject.h"
#include "live/ChannelWatch.h"
#include "live/ConfigChannels.h"
#include "wizard/LiveChartView.h"
#include "wizard/LiveValuesWindow.h"
#include "wizard/MessageBox.h"

#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>

namespace {

class LiveView : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const quint16 port = qEnvironmentVariable("KELDA2_VIRTUALCAN_PORT").toUShort();
        ASSERT_NE(port, 0);
        wizard::SetMessageAnswerer([this](const wizard::TMessage& m) {
            messages.push_back(m);
            return wizard::TMessageResult::Ok;
        });
        ASSERT_TRUE(sim.Start(testsupport::VirtualChannel(port), {"--modules", "1", "--quiet"}))
            << qPrintable(sim.Errors());
        QProcess cli;
        cli.start(CALVO_CLI, {"transmit", "--module", "1"});
        ASSERT_TRUE(cli.waitForFinished(60000));
        ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().constData();
        TSymbolsObject symbols(3, 4, 1, 8);
        window = std::make_unique<LiveValuesWindow>(live::ChannelsOf(symbols), LiveConnection{});
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        sim.Stop();
        wizard::SetMessageAnswerer(nullptr);
    }
    QString Cell(int row, int column) const { return window->Table()->item(row, column)->text(); }
    bool AllCame() const {
        for (int row = 0; row < window->Table()->rowCount(); ++row)
            if (Cell(row, LiveValuesWindow::colValue).isEmpty())
                return false;
        return true;
    }
    void Wheel(int steps) {
        LiveChartView* view = window->ChartView();
        const QPointF at = view->mapFromScene(view->chart()->plotArea().center());
        QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    }
    double Span() const { return window->TimeAxis()->max() - window->TimeAxis()->min(); }

    QTemporaryDir dir;
    testsupport::SimProcess sim{CALVO_MODULE_SIM};
    std::unique_ptr<LiveValuesWindow> window;
    std::vector<wizard::TMessage> messages;
};

TEST_F(LiveView, HideACurveZoomFollowAndMarkASilence) {
    EXPECT_FALSE(window->ExportButton()->isEnabled());
    ASSERT_TRUE(window->Connect()) << qPrintable(window->Status()->text());
    ASSERT_TRUE(QTest::qWaitFor([this] { return AllCame(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->ExportButton()->isEnabled(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->Curve(0)->count() >= 3; }, 5000));

    // A click on a legend entry hides its curve and keeps the entry to click again.
    QLegendMarker* marker = window->Chart()->legend()->markers(window->Curve(0)).front();
    EXPECT_EQ(marker->label(), "1A (Temperature1A)");
    emit marker->clicked();
    EXPECT_FALSE(window->Curve(0)->isVisible());
    EXPECT_TRUE(marker->isVisible());
    EXPECT_TRUE(window->Curve(1)->isVisible());
    emit marker->clicked();
    EXPECT_TRUE(window->Curve(0)->isVisible());

    // Hovering over a curve tells the channel, the time and the value.
    const QPointF point = window->Curve(1)->at(window->Curve(1)->count() - 1);
    emit window->Curve(1)->hovered(point, true);
    EXPECT_TRUE(QToolTip::text().startsWith("1B (Temperature1B)\n"))
        << qPrintable(QToolTip::text());
    EXPECT_TRUE(QToolTip::text().endsWith(QLocale().toString(point.y()) + " "))
        << qPrintable(QToolTip::text());
    emit window->Curve(1)->hovered(point, false);

    // Statistics start again on Reset.
    QTest::mouseClick(window->ResetButton(), Qt::LeftButton);
    EXPECT_LE(Cell(0, LiveValuesWindow::colFrames).toInt(), 1);

    // Selecting a row draws its curve wider.
    window->Table()->selectRow(2);
    EXPECT_GT(window->Curve(2)->pen().widthF(), window->Curve(0)->pen().widthF());

    // The wheel zooms the time axis and the plot stops following.
    ASSERT_TRUE(window->Following());
    const double followed = Span();
    Wheel(3);
    EXPECT_LT(Span(), followed * 0.6);
    EXPECT_FALSE(window->Following());
    EXPECT_TRUE(window->FollowButton()->isEnabled());
    const double zoomedEnd = window->TimeAxis()->max();
    QTest::qWait(600);
    EXPECT_EQ(window->TimeAxis()->max(), zoomedEnd);
    QTest::mouseClick(window->FollowButton(), Qt::LeftButton);
    EXPECT_TRUE(window->Following());
    EXPECT_EQ(Span(), followed);

    // A drag to the right pans to earlier times and stops following too.
    QWidget* viewport = window->ChartView()->viewport();
    const QPoint middle =
        window->ChartView()->mapFromScene(window->ChartView()->chart()->plotArea().center());
    const double startBefore = window->TimeAxis()->min();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, middle);
    QTest::mouseMove(viewport, middle + QPoint(80, 0));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, middle + QPoint(80, 0));
    EXPECT_LT(window->TimeAxis()->min(), startBefore - 1);
    EXPECT_NEAR(Span(), followed, 1e-6);
    EXPECT_FALSE(window->Following());
    QTest::mouseClick(window->FollowButton(), Qt::LeftButton);

    // The module stops for 1.5 s (five cycle times): the table marks the
    // channel silent, counts the silence, and the curve has a gap.
    window->SpanBox()->setCurrentIndex(LiveValuesWindow::span10s);
    const pid_t pid = static_cast<pid_t>(sim.Process().processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const bool markedSilent =
        QTest::qWaitFor([this] { return Cell(0, LiveValuesWindow::colState) == "silent"; }, 10000);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_TRUE(markedSilent);
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return Cell(0, LiveValuesWindow::colState) == "ok"; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return Cell(0, LiveValuesWindow::colSilences).toInt() >= 1; }, 10000));
    EXPECT_TRUE(window->Table()
                    ->item(0, LiveValuesWindow::colSilences)
                    ->toolTip()
                    .contains("1A (Temperature1A): no value for"));
    const std::vector<QLineSeries*>& runs = window->CurveRuns(0);
    ASSERT_GE(runs.size(), 2u);
    ASSERT_GT(runs[0]->count(), 0);
    ASSERT_GT(runs[1]->count(), 0);
    // No line crosses the silence: the first run ends before the second begins
    // by more than three cycle times.
    EXPECT_GT(runs[1]->at(0).x() - runs[0]->at(runs[0]->count() - 1).x(), 0.9);
    EXPECT_TRUE(messages.empty());
}

TEST_F(LiveView, RecordsIntoAFileWhilePausedAndTellsHowItWent) {
    ASSERT_TRUE(window->Connect()) << qPrintable(window->Status()->text());
    ASSERT_TRUE(QTest::qWaitFor([this] { return AllCame(); }, 10000));
    const QString path = dir.filePath("rec.csv");
    QString error;
    ASSERT_TRUE(window->StartRecording(path, live::CsvForm::Wide, error)) << qPrintable(error);
    EXPECT_TRUE(window->Recording());
    const qint64 header = QFile(path).size();
    EXPECT_GT(header, 0);
    // Pausing holds the plot only: the recording goes on.
    QTest::mouseClick(window->PauseButton(), Qt::LeftButton);
    ASSERT_TRUE(window->Paused());
    const uint64_t before = window->Watch()->State(0).nCount;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->Watch()->State(0).nCount >= before + 3; }, 5000));
    // Written while it runs, not at the end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile(path).size() > header; }, 10000));
    // Closing the window ends the recording and says where it is.
    window->close();
    EXPECT_FALSE(window->Recording());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].sText.startsWith("Recorded ")) << qPrintable(messages[0].sText);
    EXPECT_TRUE(messages[0].sText.contains(path)) << qPrintable(messages[0].sText);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("time_s,time,1A (Temperature1A),")) << qPrintable(lines[0]);
    for (const QString& line : lines.mid(1))
        EXPECT_EQ(line.count(','), 13) << qPrintable(line);

    // No extension typed: ".csv" is added; one typed stays.
    EXPECT_EQ(LiveValuesWindow::WithSuffix("/tmp/values", "csv"), "/tmp/values.csv");
    EXPECT_EQ(LiveValuesWindow::WithSuffix("/tmp/values.txt", "csv"), "/tmp/values.txt");

    const QString png = dir.filePath("plot.png");
    ASSERT_TRUE(window->SavePlot(png, error)) << qPrintable(error);
    EXPECT_FALSE(QImage(png).isNull());
}

TEST_F(LiveView, TheFramesTabShowsTheConfiguredMessagesAsTheyCome) {
    ASSERT_TRUE(window->Connect()) << qPrintable(window->Status()->text());
    window->Tabs()->setCurrentIndex(1);
    QTableWidget* frames = window->FrameTable();
    const auto cell = [frames](int row, int col) {
        QTableWidgetItem* item = frames->item(row, col);
        return item ? item->text() : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frames->rowCount() == 3 && cell(2, LiveValuesWindow::fcCount).toInt() >= 2; },
        10000));
    EXPECT_EQ(cell(0, LiveValuesWindow::fcId), "100");
    EXPECT_EQ(cell(1, LiveValuesWindow::fcId), "101");
    EXPECT_EQ(cell(2, LiveValuesWindow::fcId), "102");
    EXPECT_EQ(cell(0, LiveValuesWindow::fcMessage), "Temperature1");
    EXPECT_EQ(cell(0, LiveValuesWindow::fcDlc), "8");
    EXPECT_EQ(cell(0, LiveValuesWindow::fcData).split(' ').size(), 8)
        << qPrintable(cell(0, LiveValuesWindow::fcData));
    EXPECT_TRUE(cell(0, LiveValuesWindow::fcInterval).endsWith(" ms"));
    window->AllIdentifiers()->setChecked(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames->rowCount() >= 3; }, 10000));
}

TEST_F(LiveView, FitsASmallScreenAndTheKeyboard) {
    // Everything, the button row included, fits 1024 x 768.
    const QSize least = window->minimumSizeHint();
    EXPECT_LE(least.width(), 1024);
    EXPECT_LE(least.height(), 700);
    window->resize(1000, 700);
    QTest::qWait(50);
    EXPECT_LE(window->PauseButton()->geometry().bottom(), window->height());
    // The table's columns share out a wider window.
    const int signalWidth = window->Table()->columnWidth(LiveValuesWindow::colSignal);
    const int valueWidth = window->Table()->columnWidth(LiveValuesWindow::colValue);
    window->resize(1600, 900);
    QTest::qWait(50);
    EXPECT_GT(window->Table()->columnWidth(LiveValuesWindow::colSignal), signalWidth);
    EXPECT_GT(window->Table()->columnWidth(LiveValuesWindow::colValue), valueWidth);

    EXPECT_EQ(window->findChild<QComboBox*>("cbFamily")->currentText(), "Orvican");
    for (const char* name : {"sbHardware", "cbFamily", "cbBitrate", "cbSpan"})
        EXPECT_FALSE(window->findChild<QWidget*>(name)->accessibleName().isEmpty()) << name;
    EXPECT_FALSE(window->Table()->accessibleName().isEmpty());
    EXPECT_FALSE(window->ChartView()->accessibleName().isEmpty());

    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

} // namespace
