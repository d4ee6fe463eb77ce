#include "CircularProgress.h"

#include <QPainter>

TCircularProgress::TCircularProgress(QWidget *parent, int segments) : QWidget(parent), m_segments(segments) {}

void TCircularProgress::SetPosition(int position)
{
    position = qBound(0, position, m_segments);
    if (position == m_position)
        return;
    m_position = position;
    update();
}

void TCircularProgress::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height()) - 4;
    const QRectF ring((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    const int span = 360 * 16 / m_segments;
    for (int i = 0; i < m_segments; ++i) {
        p.setPen(QPen(i < m_position ? QColor(0, 128, 0) : QColor(200, 200, 200), qMax(2, side / 8), Qt::SolidLine,
                      Qt::FlatCap));
        // Clockwise from twelve o'clock, a small gap between segments.
        p.drawArc(ring, 90 * 16 - i * span, -(span - 2 * 16));
    }
}
