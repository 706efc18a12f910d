#pragma once

#include "libs/QZCustomUI/QZCheckHoverButton.h"

#include <QColor>
#include <QPixmap>

// The check boxes, radio buttons and day buttons of the task popovers: a check hover button
// whose title takes a hover colour, whose image can be hidden (a day that is off shows its
// title only), and which draws a given image while disabled. It is not dimmed by itself when
// disabled: the popovers set its opacity, so that the dimming does not compound. Main thread.
class QZScheduleTaskCheckButton : public QZCheckHoverButton
{
public:
    explicit QZScheduleTaskCheckButton(QWidget *parent = nullptr);

    void setTitleHoverColor(const QColor &color);
    QColor titleHoverColor() const { return m_titleHoverColor; }
    void setImageShown(bool shown);
    bool imageShown() const { return m_imageShown; }
    // None (a null pixmap) draws no image while disabled.
    void setDisabledImage(const QPixmap &image);
    QPixmap disabledImage() const { return m_disabledImage; }

    // The image drawn now (null for none) and the title's colour now.
    QPixmap shownImage() const;
    QColor shownTitleColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_titleHoverColor;
    bool m_imageShown = true;
    QPixmap m_disabledImage;
};
