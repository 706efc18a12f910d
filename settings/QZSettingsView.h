#pragma once

#include <QPointer>
#include <QWidget>

class QGridLayout;
class QParallelAnimationGroup;
class QZColorView;
class QZContentSettingsView;
class QZHoverButton;

// The settings window's content: a top bar with one tab per page, the page area, and a bottom
// bar with restore-defaults and OK. Pages switch with a 1 s cross-fade; the window always opens
// on the basic page. OK and the window's close button end the modal run with 1. Lives on the
// main thread.
class QZSettingsView : public QWidget
{
public:
    static constexpr int kFadeMs = 1000;

    // A new content view; nullptr without a desktop application.
    static QZSettingsView *LoadFromNib();

    QZSettingsView();
    ~QZSettingsView() override;

    void initWindowButton();
    void notificationLangDidChange();
    void actionForChangeSettingsView(QZHoverButton *tab);
    void showBasicSettingView(bool animated);
    void showAdvancedSettingView(bool animated);
    void actionForRestoreSet();
    void actionForOK();

    QZColorView *topBar() const { return mTopBar; }
    QZHoverButton *btnBasic() const { return mBtnBasic; }
    QZHoverButton *btnAdvanced() const { return mBtnAdvanced; }
    QZColorView *contentView() const { return mContentView; }
    QZContentSettingsView *basicSettingView() const { return mBasicSettingView; }
    QZContentSettingsView *advancedSettingView() const { return mAdvancedSettingView; }
    QZColorView *bottomBar() const { return mBottomBar; }
    QZHoverButton *btnReset() const { return mBtnReset; }
    QZHoverButton *btnSave() const { return mBtnSave; }

    // Whether the page is in the page area now, and the opacity it is drawn with.
    bool isInPageArea(const QZContentSettingsView *page) const;
    static qreal alphaOf(const QZContentSettingsView *page);
    bool isFading() const { return !m_fade.isNull(); }

private:
    void showPage(QZContentSettingsView *page, QZContentSettingsView *other, bool animated);
    void addToPageArea(QZContentSettingsView *page);
    void removeFromPageArea(QZContentSettingsView *page);
    static void setPageAlpha(QZContentSettingsView *page, qreal alpha);

    QZColorView *mTopBar;
    QZHoverButton *mBtnBasic;
    QZHoverButton *mBtnAdvanced;
    QZColorView *mContentView;
    QZContentSettingsView *mBasicSettingView;
    QZContentSettingsView *mAdvancedSettingView;
    QZColorView *mBottomBar;
    QZHoverButton *mBtnReset;
    QZHoverButton *mBtnSave;
    QGridLayout *m_pageLayout;
    QPointer<QParallelAnimationGroup> m_fade;
};
