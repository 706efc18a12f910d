#pragma once

#include <QScrollArea>

// The scroll area of a settings page: no scrollers taking room, a (51, 51, 51) ground behind
// the sections. Lives on the main thread.
class QZSettingScrollView : public QScrollArea
{
public:
    explicit QZSettingScrollView(QWidget *parent = nullptr);
};
