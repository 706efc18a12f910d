/*
 * Overlays a separate scroller on a table and keeps it in step with the table's own hidden scroll
 * bar. Range changes flow from the table to the scroller, values flow both ways, and each resize
 * lays both out again.
 */
#include "schedule/QZScheduleTaskScrollView.h"

#include "libs/QZCustomUI/QZScroller.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

QZScheduleTaskScrollView::QZScheduleTaskScrollView(QWidget *parent)
    : QWidget(parent)
    , m_scroller(new QZScroller(Qt::Vertical, this))
{
    m_scroller->hide();
}

void QZScheduleTaskScrollView::setDocumentView(QAbstractScrollArea *table)
{
    m_table = table;
    m_table->setParent(this);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // the scroller stands in for the table's own bar, both ways
    QScrollBar *own = m_table->verticalScrollBar();
    // The signal carries only the limits, so the page step is read from the bar itself.
    connect(own, &QScrollBar::rangeChanged, m_scroller, [this](int minimum, int maximum) {
        m_scroller->setRange(minimum, maximum);
        m_scroller->setPageStep(m_table->verticalScrollBar()->pageStep());
        updateScrollerVisibility();
    });
    connect(own, &QScrollBar::valueChanged, m_scroller, &QScrollBar::setValue);
    // The two value connections do not loop, because setValue emits nothing when the value is
    // unchanged.
    connect(m_scroller, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    // The connections report later changes only, so the present range is copied by hand.
    m_scroller->setRange(own->minimum(), own->maximum());
    m_table->show();
    tile();
}

void QZScheduleTaskScrollView::tile()
{
    if (!m_table)
        return;
    m_table->setGeometry(rect());
    const int width = m_scroller->sizeHint().width();
    m_scroller->setGeometry(rect().width() - width, 0, width, rect().height());
    // Without this the table could cover the scroller.
    m_scroller->raise();
    updateScrollerVisibility();
}

void QZScheduleTaskScrollView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    tile();
}

void QZScheduleTaskScrollView::updateScrollerVisibility()
{
    m_scroller->setVisible(m_table && m_scroller->maximum() > m_scroller->minimum());
}
