#pragma once

#include <QWidget>

class QLabel;
class QZWinButton;

// The header of a sub-window: the close button at the left, the title icon and the title in
// the middle. Drawn grey 51 with a black line along its bottom while the title bar is shown,
// grey 34 without either when it is not; its two top corners are rounded (12) to match the
// window. Tells its window when the pointer is over the close button. Lives on the main thread.
class QZSubWindowHeaderBar : public QWidget
{
public:
    static constexpr int kHeaderHeight = 40;
    static constexpr int kCloseButtonX = 14;

    explicit QZSubWindowHeaderBar(QWidget *parent = nullptr);

    QLabel *titleIcon() const { return mTitleIcon; }
    QLabel *titleLabel() const { return mTitleLabel; }
    QZWinButton *closeButton() const { return mCloseButton; }

    void setShowEnable(bool enable);
    bool isShowEnable() const { return bIsShowEnable; }
    // Centres the icon and the title again (after either changed).
    void layoutTitle();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *mTitleIcon;
    QLabel *mTitleLabel;
    QZWinButton *mCloseButton;
    bool bIsShowEnable = true;
};
