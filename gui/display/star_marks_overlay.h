#pragma once
// Circles around detected stars over one view: green, orange for stars that
// matching ignores. They describe the picture as it was marked, so they go
// when the picture changes.

#include <vector>

#include "core/analysis/star_marks.h"
#include "gui/display/view_overlay.h"

class StarMarksOverlay : public ViewOverlay {
public:
    explicit StarMarksOverlay(std::vector<StarMark> marks) : m_marks(std::move(marks)) {}
    const std::vector<StarMark>& Marks() const { return m_marks; }

    void Paint(const CWinVeloriumView& view, QPainter& painter, double zoom, const QPointF& origin,
               const QRect& clip) override;
    bool KeepsOnPictureChange() const override { return false; }

private:
    std::vector<StarMark> m_marks;
};
