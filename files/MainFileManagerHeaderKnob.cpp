/*
 * Fills the whole strip with one opaque dark grey, after the base class's own paint handling.
 */
#include "files/MainFileManagerHeaderKnob.h"

#include <QPainter>

MainFileManagerHeaderKnob::MainFileManagerHeaderKnob(QWidget *parent)
    : QWidget(parent)
{ }

void MainFileManagerHeaderKnob::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), QColor(51, 51, 51));
}
