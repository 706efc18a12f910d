#pragma once

#include <QWidget>

// The area of a sub-window below its header, where the document view sits: grey 34 with its
// two bottom corners rounded (12) and its top corners square, meeting the header. Lives on the
// main thread.
class QZSubWindowContentView : public QWidget
{
public:
    explicit QZSubWindowContentView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
