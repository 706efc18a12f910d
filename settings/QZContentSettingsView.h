#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;
class QZColorView;
class QZHoverButton;
class QZSettingScrollView;

// The base of a settings page: a left column of section buttons with a sliding selection mark,
// and a right scroll area of sections that scrolls to a section in ten steps 25 ms apart. A page
// fills the column and the sections and overrides the hooks. Lives on the main thread; the
// stepped scroll times itself on a queue of its own and hands each step to the main queue.
class QZContentSettingsView : public QWidget
{
public:
    using StepBlock = std::function<void(int step, QPoint point)>;

    explicit QZContentSettingsView(QWidget *parent = nullptr);
    ~QZContentSettingsView() override;

    void customScrollView();
    void scrollLeftKnobToItem_withAnimation(QZHoverButton *item, bool animated);
    // Scrolls so that the section's top edge is at the top of the visible area.
    void scrollRightSubContentViewToView_withAnimation(QWidget *section, bool animated);
    // Calls the block with steps 0 to 8 at i tenths of the way, then 9 at the end point.
    static void scrollingAnimationFromOffset_toOffset_Block(
        QPoint from, QPoint to, StepBlock block);
    void scrollToPoint(QPoint point);

    // Hooks of the pages.
    virtual void actionForChangeSettingSubContent(QZHoverButton *item) { (void)item; }
    virtual void restoreSet() { }
    virtual void scrollBoundsDidChange() { }

    QZColorView *leftKnobView() const { return mLeftKnobView; }
    QWidget *leftColumn() const { return m_leftColumn; }
    QVBoxLayout *leftColumnLayout() const { return m_leftColumnLayout; }
    QWidget *settingContentView() const { return mSettingContentView; }
    QZSettingScrollView *scrollView() const { return mScrollView; }
    QZHoverButton *lastShowItem() const { return mLastShowItem.data(); }
    QPoint visibleOrigin() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    QZColorView *mLeftKnobView;
    QWidget *mSettingContentView;
    QZSettingScrollView *mScrollView;
    QPointer<QZHoverButton> mLastShowItem;
    bool bIsScrollByLeftKnob = false;

private:
    // The knob's slide under way; none when the knob rests on its button.
    QPointer<QObject> m_knobAnimation;
    QWidget *m_leftColumn;
    QVBoxLayout *m_leftColumnLayout;
};
