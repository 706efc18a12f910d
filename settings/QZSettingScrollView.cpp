/*
 * Sets up a scroll area whose bars stay hidden but still hold the position, so it can be moved
 * through their values, with its contents resized along with the viewport.
 */
#include "settings/QZSettingScrollView.h"

QZSettingScrollView::QZSettingScrollView(QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, QColor(51, 51, 51));
    viewport()->setPalette(palette);
    viewport()->setAutoFillBackground(true);
}
