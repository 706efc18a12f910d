#pragma once

#include <QWidget>

class QLabel;

// What the four privacy levels of the video web service mean, shown by the form's tips button.
class VistaroToolTipsView : public QWidget
{
public:
    explicit VistaroToolTipsView(QWidget *parent = nullptr);

private:
    void addPair(class QVBoxLayout *column, const char *headingId, const char *textId);
};
