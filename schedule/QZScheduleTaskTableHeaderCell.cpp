/*
 * Paints a column title by filling the frame, working out the title's rectangle from the font
 * height and drawing the text shortened to fit.
 */
#include "schedule/QZScheduleTaskTableHeaderCell.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int kTitleInset = 21;

} // namespace

QZScheduleTaskTableHeaderCell::QZScheduleTaskTableHeaderCell(const QString &title)
    : m_title(title)
{ }

QFont QZScheduleTaskTableHeaderCell::textFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(14);
    return font;
}

QRect QZScheduleTaskTableHeaderCell::titleRectForFrame(const QRect &frame) const
{
    // Measured with the drawing font: a text height of 16 in a frame 28 high starts 6 below the
    // top.
    const int textHeight = QFontMetrics(textFont()).height();
    return QRect(frame.x() + kTitleInset, frame.y() + (frame.height() - textHeight) / 2,
        frame.width() - kTitleInset, textHeight);
}

void QZScheduleTaskTableHeaderCell::drawWithFrame_inView(
    QPainter *painter, const QRect &frame, QWidget *) const
{
    // Saved and restored so that the font and pen set here do not carry over to the caller's next
    // drawing.
    painter->save();
    painter->fillRect(frame, backgroundColor());
    painter->setFont(textFont());
    painter->setPen(textColor());
    const QRect titleRect = titleRectForFrame(frame);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(textFont()).elidedText(m_title, Qt::ElideRight, titleRect.width()));
    painter->restore();
}
