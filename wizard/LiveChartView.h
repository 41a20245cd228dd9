#pragma once
// The live view's plot: the wheel zooms the time axis around the mouse, a
// drag pans it, and either one stops the plot following the newest values.

#include <QChartView>
#include <functional>

class QValueAxis;

class LiveChartView : public QChartView {
  public:
    LiveChartView(QChart* chart, QValueAxis* timeAxis, QWidget* parent = nullptr);

    // Called when the user moved the time axis.
    void SetOnUserMoved(std::function<void()> onMoved) { m_onMoved = std::move(onMoved); }
    // Zooms the time axis by factor (below 1: in) around x (seconds).
    void ZoomTime(double factor, double x);
    void PanTime(double seconds);

  protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QValueAxis* m_timeAxis;
    std::function<void()> m_onMoved;
    bool m_dragging = false;
    QPointF m_dragFrom;
};
