#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;
class QWidget;

// The header cell of a task table column: its title in grey on the header's dark ground,
// 21 points in from the left and centred from top to bottom. Main thread.
class QZScheduleTaskTableHeaderCell
{
public:
    explicit QZScheduleTaskTableHeaderCell(const QString &title = QString());

    QString stringValue() const { return m_title; }
    void setStringValue(const QString &title) { m_title = title; }

    static QColor backgroundColor() { return QColor(50, 51, 52); }
    static QColor textColor() { return QColor(170, 170, 170); }
    static QFont textFont();

    // Where the title is drawn in a cell's frame.
    QRect titleRectForFrame(const QRect &frame) const;
    void drawWithFrame_inView(QPainter *painter, const QRect &frame, QWidget *view) const;
    // A title that does not fit is not drawn again in an expansion frame.
    void drawWithExpansionFrame_inView(QPainter *, const QRect &, QWidget *) const { }

private:
    QString m_title;
};
