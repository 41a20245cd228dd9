/*
 * Draws the hardware pictures in code, each in a 16 by 16 unit square that render scales to the
 * pixel size. ConnectedImage checks the index and adds the same picture at four sizes to one icon.
 * Each draw function sets its own pen and brush, so none depends on the one before. drawDsub is
 * shared by the generic and dongle pictures, and the dongle draws it rotated.
 */
#include "ConnectedImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace can {

namespace {

// A D-sub 9 connector, the plug every CAN interface ends in.
void drawDsub(QPainter& p, const QRectF& r) {
    // A trapezoid that narrows by 15 % of the width on each side at the bottom edge.
    QPainterPath shell;
    shell.moveTo(r.left(), r.top());
    shell.lineTo(r.right(), r.top());
    shell.lineTo(r.right() - r.width() * 0.15, r.bottom());
    shell.lineTo(r.left() + r.width() * 0.15, r.bottom());
    shell.closeSubpath();
    p.setPen(QPen(QColor(70, 70, 70), 0.6));
    p.setBrush(QColor(185, 190, 196));
    p.drawPath(shell);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    // Five pins at one to five sixths of the width, a third of the way down, and four at the half
    // steps between them, seven tenths down.
    const double step = r.width() / 6;
    for (int i = 1; i <= 5; ++i)
        p.drawEllipse(QPointF(r.left() + step * i, r.top() + r.height() * 0.33), 0.55, 0.55);
    for (int i = 1; i <= 4; ++i)
        p.drawEllipse(QPointF(r.left() + step * (i + 0.5), r.top() + r.height() * 0.7), 0.55, 0.55);
}

// The plain connector, centred in the 16-unit square.
void drawGeneric(QPainter& p) {
    drawDsub(p, QRectF(1.5, 4.5, 13, 7));
}

void drawDongle(QPainter& p) {
    p.setPen(QPen(QColor(20, 50, 110), 0.6));
    p.setBrush(QColor(60, 110, 200));
    p.drawRoundedRect(QRectF(5.5, 3.5, 9.5, 9), 1.5, 1.5);
    p.setPen(QPen(QColor(200, 220, 255), 0.8));
    p.drawLine(QPointF(8, 6), QPointF(12.5, 6));
    p.drawLine(QPointF(8, 8), QPointF(11, 8));
    p.save();
    // Rotating by -90 turns local (x, y) into (y, -x): the connector lies left of the body, from x
    // 1 to 5.5 and y 4 to 12, with its wide edge facing outward.
    p.translate(5.5, 8);
    p.rotate(-90);
    drawDsub(p, QRectF(-4, -4.5, 8, 4.5));
    p.restore();
    // A green dot at the body's lower right corner.
    p.setPen(QPen(QColor(40, 160, 60), 0));
    p.setBrush(QColor(60, 210, 80));
    p.drawEllipse(QPointF(13, 11), 0.9, 0.9);
}

// A green board with a row of five gold strips below it, a dark square on it and a grey upright
// strip on its left.
void drawCard(QPainter& p) {
    p.setPen(QPen(QColor(20, 90, 40), 0.6));
    p.setBrush(QColor(40, 150, 70));
    p.drawRect(QRectF(3.5, 3.5, 12, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(225, 180, 40));
    for (int i = 0; i < 5; ++i)
        p.drawRect(QRectF(6 + i * 1.8, 11.5, 1.1, 2));
    p.setBrush(QColor(30, 30, 30));
    p.drawRect(QRectF(8, 5.5, 4.5, 3.5));
    p.setPen(QPen(QColor(110, 110, 115), 0.6));
    p.setBrush(QColor(190, 195, 200));
    // Drawn last, so the strip lies over the board's left edge.
    p.drawRect(QRectF(0.8, 1.8, 2.4, 12.5));
}

// A grey plug with two square holes sits on top of a blue rounded body that carries a white
// trident.
void drawUsb(QPainter& p) {
    p.setPen(QPen(QColor(90, 90, 95), 0.6));
    p.setBrush(QColor(205, 208, 212));
    p.drawRect(QRectF(5.5, 0.8, 5, 4.2));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 90, 95));
    p.drawRect(QRectF(6.6, 2, 1, 1));
    p.drawRect(QRectF(8.4, 2, 1, 1));
    p.setPen(QPen(QColor(20, 40, 90), 0.6));
    p.setBrush(QColor(45, 80, 160));
    p.drawRoundedRect(QRectF(4, 5, 8, 10.2), 1.6, 1.6);
    // The USB trident.
    p.setPen(QPen(Qt::white, 0.9, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 7), QPointF(8, 13.5));
    p.drawLine(QPointF(8, 11.5), QPointF(6, 10));
    p.drawLine(QPointF(8, 10.5), QPointF(10, 9));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 13.5), 0.7, 0.7);
}

// A dark body under a light plug, whose top corners are rounded by two quadratic curves, with an
// orange four-stroke symbol below.
void drawFireWire(QPainter& p) {
    p.setPen(QPen(QColor(60, 60, 65), 0.6));
    p.setBrush(QColor(95, 98, 105));
    p.drawRoundedRect(QRectF(3, 5.5, 10, 9.5), 1.6, 1.6);
    QPainterPath plug;
    plug.moveTo(5, 5.5);
    plug.lineTo(5, 2.5);
    plug.quadTo(5, 1, 6.5, 1);
    plug.lineTo(9.5, 1);
    plug.quadTo(11, 1, 11, 2.5);
    plug.lineTo(11, 5.5);
    plug.closeSubpath();
    p.setBrush(QColor(205, 208, 212));
    p.drawPath(plug);
    p.setPen(QPen(QColor(240, 160, 40), 1.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 13), QPointF(8, 9.5));
    p.drawLine(QPointF(8, 9.5), QPointF(5.8, 7.5));
    p.drawLine(QPointF(8, 9.5), QPointF(10.2, 7.5));
    p.drawLine(QPointF(8, 9.5), QPointF(8, 7.2));
}

// A light rounded card with a dark strip along its top and a blue label carrying two lines.
void drawPcCard(QPainter& p) {
    p.setPen(QPen(QColor(80, 80, 85), 0.6));
    p.setBrush(QColor(200, 203, 208));
    p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.2, 1.2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 70, 75));
    p.drawRect(QRectF(2.5, 3.3, 11, 1.4));
    p.setBrush(QColor(45, 80, 160));
    p.drawRect(QRectF(3.5, 6.5, 9, 5));
    p.setPen(QPen(QColor(220, 230, 255), 0.7));
    p.drawLine(QPointF(5, 8.3), QPointF(11, 8.3));
    p.drawLine(QPointF(5, 10), QPointF(9.5, 10));
}

QPixmap render(int index, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // All drawing is in 16 units: at size 48 the factor is 3, so a 0.6 pen is 1.8 pixels wide.
    p.scale(size / 16.0, size / 16.0);
    switch (index) {
    case 0:
        drawGeneric(p);
        break;
    case 1:
        drawDongle(p);
        break;
    case 2:
        drawCard(p);
        break;
    case 3:
        drawUsb(p);
        break;
    case 4:
        drawFireWire(p);
        break;
    case 5:
        drawPcCard(p);
        break;
    // Any other index leaves the pixmap transparent.
    default:
        break;
    }
    return pixmap;
}

} // namespace

QIcon ConnectedImage(int index) {
    if (index < 0 || index >= kConnectedImageCount)
        return {};
    QIcon icon;
    // Each size is drawn anew rather than scaled from one bitmap, and QIcon picks the nearest for
    // the view.
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(render(index, size));
    return icon;
}

} // namespace can
