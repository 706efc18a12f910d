#pragma once

#include "libs/QZCustomUI/QZHoverButton2.h"

#include <QColor>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <memory>

class QZPopover;

// A small help button that shows a content view in a pop-over while the pointer rests on it
// (and on a click), with the tips background colour. The button keeps the content between
// showings. Lives on the main thread.
class QZTipsButton : public QZHoverButton2
{
public:
    explicit QZTipsButton(QWidget *parent = nullptr);
    ~QZTipsButton() override;

    void setTipsBackgroundColor(const QColor &color) { m_tipsBackground = color; }

    // The content to show at the given size on the preferred edge (QZPopover's edges); the
    // parent window is where the pop-over belongs (nullptr: the button's window).
    void showContentView_relativeToSize_parentWindow_preferredEdge(
        QWidget *content, const QSize &size, QWidget *parentWindow, int preferredEdge);

    bool isTipsShown() const;
    void showTips();
    void hideTips();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QColor m_tipsBackground = QColor(65, 65, 65);
    QPointer<QWidget> m_content;
    QSize m_contentSize;
    int m_edge = 2;
    std::unique_ptr<QZPopover> m_popover;
};
