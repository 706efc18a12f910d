#pragma once

#include <QWidget>

// The header strip of the file list, under its two tab buttons: a flat (51, 51, 51) fill.
// Lives on the main thread.
class MainFileManagerHeaderKnob : public QWidget
{
public:
    explicit MainFileManagerHeaderKnob(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
