#pragma once

#include "libs/QZCustomUI/QZHoverButton.h"

// An image button: a normal, a hover and a pressed (alternate) image, usually without a title.
// While selected it keeps its pressed look, marking a mode that is on. Lives on the main thread.
class QZHoverButton2 : public QZHoverButton
{
public:
    explicit QZHoverButton2(QWidget *parent = nullptr);

    void setAlternateImage(const QPixmap &image) { setDownImage(image); }

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    Look look() const override;

private:
    bool m_selected = false;
};
