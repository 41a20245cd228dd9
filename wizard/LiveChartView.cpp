/*
 * A chart view that zooms and pans only the time axis it was given. The wheel and left-button
 * drags are turned into ZoomTime and PanTime calls, which change the axis range and then call the
 * moved callback.
 */
#include "wizard/LiveChartView.h"

#include <QMouseEvent>
#include <QValueAxis>
#include <QWheelEvent>
#include <cmath>

LiveChartView::LiveChartView(QChart* chart, QValueAxis* timeAxis, QWidget* parent)
    : QChartView(chart, parent), m_timeAxis(timeAxis) {}

void LiveChartView::ZoomTime(double factor, double x) {
    const double low = m_timeAxis->min();
    const double high = m_timeAxis->max();
    // The span never drops below 0.1 s. x keeps its share of the span: axis 0..60, factor 0.8, x
    // 30 gives share 0.5, span 48 and range 6..54.
    const double span = std::max((high - low) * factor, 0.1);
    const double share = high > low ? (x - low) / (high - low) : 0.5;
    m_timeAxis->setRange(x - span * share, x + span * (1 - share));
    if (m_onMoved)
        m_onMoved();
}

void LiveChartView::PanTime(double seconds) {
    m_timeAxis->setRange(m_timeAxis->min() + seconds, m_timeAxis->max() + seconds);
    if (m_onMoved)
        m_onMoved();
}

void LiveChartView::wheelEvent(QWheelEvent* event) {
    // One wheel notch gives 120, so steps counts notches; a notch forward zooms in to 80 %, one
    // back out by 1.25. A wheel without vertical turn goes to the base class.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) {
        QChartView::wheelEvent(event);
        return;
    }
    const QPointF at =
        chart()->mapToValue(chart()->mapFromScene(mapToScene(event->position().toPoint())));
    ZoomTime(std::pow(0.8, steps), at.x());
    event->accept();
}

void LiveChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && chart()->plotArea().contains(event->position())) {
        m_dragging = true;
        m_dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    QChartView::mousePressEvent(event);
}

void LiveChartView::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        const QRectF area = chart()->plotArea();
        const double dx = event->position().x() - m_dragFrom.x();
        if (area.width() > 0 && dx != 0) {
            // Pixels become seconds by the axis span per plot width: 600 px wide, 60 s span, a 30
            // px drag right moves the range 3 s earlier.
            PanTime(-dx / area.width() * (m_timeAxis->max() - m_timeAxis->min()));
            m_dragFrom = event->position();
        }
    }
    QChartView::mouseMoveEvent(event);
}

void LiveChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        unsetCursor();
    }
    QChartView::mouseReleaseEvent(event);
}
