/*
 * Draws each star mark as a circle around its pixel centre, green when usable and orange
 * otherwise, and skips circles that lie wholly outside the repainted area widened by 2 pixels.
 */
#include "gui/display/star_marks_overlay.h"

#include <QPainter>
#include <algorithm>

void StarMarksOverlay::Paint(const CWinVeloriumView&, QPainter& painter, double zoom, const QPointF& origin,
                             const QRect& clip) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(clip).adjusted(-2, -2, 2, 2);
    for (const StarMark& m : m_marks) {
        const QPointF c((m.x + 0.5) * zoom - origin.x(), (m.y + 0.5) * zoom - origin.y());
        // The radius never drops below 3 pixels, so at zoom 0.5 a mark of radius 4 is drawn with 3
        // rather than 2.
        const qreal r = std::max<qreal>(3.0, m.radius * zoom);
        if (!area.intersects(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r))) continue;
        painter.setPen(QPen(m.usable ? QColor(0, 230, 0) : QColor(255, 150, 0), 1.2));
        painter.drawEllipse(c, r, r);
    }
    painter.restore();
}
