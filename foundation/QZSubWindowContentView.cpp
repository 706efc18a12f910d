#include "foundation/QZSubWindowContentView.h"

#include "libs/QZCustomUI/QZDarkStyle.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr qreal kCornerRadius = 12;

} // namespace

QZSubWindowContentView::QZSubWindowContentView(QWidget *parent)
    : QWidget(parent)
{ }

void QZSubWindowContentView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // the rounded rectangle of the bounds joined with a square band along the top
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    QPainterPath top;
    top.addRect(QRectF(0, 0, width(), std::min<qreal>(kCornerRadius, height())));
    painter.fillPath(shape.united(top), QZDarkStyle::grey(34));
}
