/*
 * Puts a column of section buttons beside a scroll area and keeps a knob behind the chosen button.
 * Movement of the vertical bar reaches the page through scrollBoundsDidChange, whatever caused it.
 * A stepped scroll works out its points on a worker queue and posts them to the main queue, where
 * scrollToPoint moves the bars. mLastShowItem ties the knob to its button: the selection sets it,
 * and the event filter uses it to keep the knob in place.
 */
#include "settings/QZContentSettingsView.h"

#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "platform/DispatchQueue.h"
#include "settings/QZSettingScrollView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>

namespace {

// Ten steps 25 ms apart take about 250 ms, as long as the knob's slide, so both halves come to
// rest at about the same time.
constexpr int kScrollSteps = 10;
constexpr auto kScrollStepGap = std::chrono::milliseconds(25);
constexpr int kKnobAnimationMs = 250;

} // namespace

QZContentSettingsView::QZContentSettingsView(QWidget *parent)
    : QWidget(parent)
    , mLeftKnobView(nullptr)
    , mSettingContentView(new QWidget)
    , mScrollView(new QZSettingScrollView(this))
    , m_leftColumn(new QWidget(this))
    , m_leftColumnLayout(new QVBoxLayout(m_leftColumn))
{
    mLeftKnobView = new QZColorView(m_leftColumn);
    mLeftKnobView->setBackgroundColor(QColor(51, 51, 51));
    mLeftKnobView->hide();
    // The knob is in no layout, so its geometry can be set freely; lowering it keeps it behind the
    // buttons that share the column.
    mLeftKnobView->lower();
    m_leftColumnLayout->setContentsMargins(0, 12, 0, 12);
    m_leftColumnLayout->setSpacing(0);
    // Takes up the spare height, so that widgets inserted ahead of it stay packed at the top.
    m_leftColumnLayout->addStretch(1);
    // the column is as wide as a short section title needs, measured in its font
    m_leftColumn->setMinimumWidth(fontMetrics().averageCharWidth() * 18);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_leftColumn);
    row->addWidget(mScrollView, 1);
    customScrollView();
}

QZContentSettingsView::~QZContentSettingsView() = default;

// The scroll area takes ownership of the content widget, which was made without a parent. This
// belongs to construction and runs once: another call would connect the bar a second time and run
// the hook twice per change.
void QZContentSettingsView::customScrollView()
{
    mScrollView->setWidget(mSettingContentView);
    scrollToPoint(QPoint(0, 0));
    connect(mScrollView->verticalScrollBar(), &QScrollBar::valueChanged, this,
        [this] { scrollBoundsDidChange(); });
}

void QZContentSettingsView::scrollLeftKnobToItem_withAnimation(QZHoverButton *item, bool animated)
{
    if (!item || item == mLastShowItem)
        return;
    if (mLastShowItem)
        mLastShowItem->setChecked(false);
    mLeftKnobView->show();
    // A slide still under way would go on pulling the knob towards the previous button. Deleting
    // it also empties the guarded pointer, which lets eventFilter place the knob again.
    if (m_knobAnimation)
        delete m_knobAnimation.data();
    if (animated) {
        // No start value is set, so the slide begins wherever the knob is now, even halfway
        // between two buttons.
        auto *animation = new QPropertyAnimation(mLeftKnobView, "geometry", mLeftKnobView);
        animation->setDuration(kKnobAnimationMs);
        animation->setEndValue(item->geometry());
        m_knobAnimation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        mLeftKnobView->setGeometry(item->geometry());
    }
    // the knob follows its button when the column is laid out again (first show, new texts)
    item->installEventFilter(this);
    mLastShowItem = item;
    item->setCheckable(true);
    item->setChecked(true);
}

bool QZContentSettingsView::eventFilter(QObject *watched, QEvent *event)
{
    // Earlier buttons keep their filter, so the event is matched against the current one. During a
    // slide the animation sets the geometry, and this stays out of its way.
    if (watched == mLastShowItem.data() && !m_knobAnimation
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        mLeftKnobView->setGeometry(mLastShowItem->geometry());
    return QWidget::eventFilter(watched, event);
}

QPoint QZContentSettingsView::visibleOrigin() const
{
    return QPoint(
        mScrollView->horizontalScrollBar()->value(), mScrollView->verticalScrollBar()->value());
}

void QZContentSettingsView::scrollRightSubContentViewToView_withAnimation(
    QWidget *section, bool animated)
{
    if (!section)
        return;
    // Mapping into the content widget gives the right height for a nested section too, where its
    // own y() would count from its parent.
    const QPoint to(0, section->mapTo(mSettingContentView, QPoint(0, 0)).y());
    if (!animated) {
        scrollToPoint(to);
        return;
    }
    // Steps can still be queued when the page is destroyed; the guarded pointer, tested on the
    // main thread, turns those into no-ops.
    QPointer<QZContentSettingsView> self(this);
    scrollingAnimationFromOffset_toOffset_Block(visibleOrigin(), to, [self](int, QPoint point) {
        DispatchQueue::main().async([self, point] {
            if (self)
                self->scrollToPoint(point);
        });
    });
}

void QZContentSettingsView::scrollingAnimationFromOffset_toOffset_Block(
    QPoint from, QPoint to, StepBlock block)
{
    // a queue per scroll, so that a second scroll runs beside the first
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("queue.scroll.animation"));
    queue->async([queue, from, to, block]() mutable {
        // From y 0 to 200 the step is 20: the loop gives 0, 20 and so on to 160, and the last call
        // gives 200 itself, free of rounding. Dividing as double keeps short distances even: 15
        // gives steps of 1.5.
        const double step = double(to.y() - from.y()) / kScrollSteps;
        for (int i = 0; i < kScrollSteps - 1; ++i) {
            block(i, QPoint(from.x(), from.y() + qRound(i * step)));
            std::this_thread::sleep_for(kScrollStepGap);
        }
        block(kScrollSteps - 1, to);
        std::this_thread::sleep_for(kScrollStepGap);
        // the queue cannot end itself from its own worker: the main queue lets it go
        DispatchQueue::main().async([queue = std::move(queue)]() mutable { queue.reset(); });
    });
}

void QZContentSettingsView::scrollToPoint(QPoint point)
{
    // The bars clamp to their range. With 1000 px of content in a 400 px view the maximum is 600,
    // so a section at 900 stops below the top edge.
    mScrollView->horizontalScrollBar()->setValue(point.x());
    mScrollView->verticalScrollBar()->setValue(point.y());
}
