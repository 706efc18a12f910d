/*
 * Builds the settings dialog from a tab bar, a page area and a bottom bar, and cross-fades between
 * its two pages. A tab press passes through actionForChangeSettingsView to showPage, which moves
 * pages in and out of the page area and drives their opacity effects; that opacity also tells
 * which page is on show. Titles are set once during construction and again after each language
 * notification. The OK button and the frame's close button both end in actionForOK, the latter
 * once initWindowButton has run inside the frame.
 */
#include "settings/QZSettingsView.h"

#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZCustomWindow.h"
#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "settings/QZAdvancedSettingsView.h"
#include "settings/QZBasicSettingsView.h"
#include "settings/QZContentSettingsView.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace {

QZHoverButton *makeTab(QWidget *parent)
{
    auto *tab = new QZHoverButton(parent);
    tab->setCheckable(true);
    tab->setTitleColor(QColor(170, 170, 170));
    tab->setTitleHoverColor(QZDarkStyle::accent());
    tab->setTitleDownColor(QZDarkStyle::accent());
    return tab;
}

void selectTab(QZHoverButton *tab, bool selected)
{
    tab->setChecked(selected);
    tab->setIsHoverStateLock(selected);
}

} // namespace

QZSettingsView *QZSettingsView::LoadFromNib()
{
    // Widgets need a QApplication; with none, or with only a core application, the cast gives
    // nullptr and no view is built. Otherwise the caller gets a view without a parent and has to
    // place or delete it.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new QZSettingsView;
}

QZSettingsView::QZSettingsView()
    : mTopBar(new QZColorView(this))
    , mBtnBasic(makeTab(mTopBar))
    , mBtnAdvanced(makeTab(mTopBar))
    , mContentView(new QZColorView(this))
    , mBasicSettingView(new QZBasicSettingsView(this))
    , mAdvancedSettingView(new QZAdvancedSettingsView(this))
    , mBottomBar(new QZColorView(this))
    , mBtnReset(new QZHoverButton(mBottomBar))
    , mBtnSave(new QZHoverButton(mBottomBar))
    , m_pageLayout(new QGridLayout(mContentView))
{
    mTopBar->setBackgroundColor(QColor(34, 34, 34));
    auto *tabs = new QHBoxLayout(mTopBar);
    tabs->setContentsMargins(16, 4, 16, 4);
    tabs->setSpacing(8);
    tabs->addWidget(mBtnBasic);
    tabs->addWidget(mBtnAdvanced);
    tabs->addStretch(1);

    mContentView->setBackgroundColor(QColor(43, 43, 43));
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    // the page area's room, measured in the interface font
    const QFontMetrics metrics(font());
    // Room for 80 average characters by 26 lines: a font averaging 7 px wide and 16 px high gives
    // 560 by 416.
    mContentView->setMinimumSize(metrics.averageCharWidth() * 80, metrics.height() * 26);

    mBottomBar->setBackgroundColor(QColor(22, 22, 22));
    mBtnReset->setTitleColor(Qt::white);
    mBtnReset->setRadius(4);
    mBtnReset->setBorderEnable(true);
    mBtnReset->setBorderLineWith(1);
    mBtnReset->setBorderColor(QColor(66, 66, 66));
    mBtnReset->setBorderHoverColor(QZDarkStyle::accent());
    mBtnReset->setBorderDownColor(QZDarkStyle::accentPressed());
    mBtnReset->setBackgroundHoverColor(QZDarkStyle::accent());
    mBtnReset->setBackgroundDownColor(QZDarkStyle::accentPressed());
    mBtnSave->setTitleColor(Qt::white);
    mBtnSave->setRadius(4);
    mBtnSave->setBackgroundColor(QColor(65, 65, 65));
    mBtnSave->setBackgroundHoverColor(QZDarkStyle::accent());
    mBtnSave->setBackgroundDownColor(QColor(52, 144, 230));
    auto *bottom = new QHBoxLayout(mBottomBar);
    bottom->setContentsMargins(16, 10, 16, 10);
    bottom->addWidget(mBtnReset);
    bottom->addStretch(1);
    bottom->addWidget(mBtnSave);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(mTopBar);
    // Only the page area has a stretch factor, so it takes the extra height when the dialog grows.
    column->addWidget(mContentView, 1);
    column->addWidget(mBottomBar);

    // the advanced page waits outside the page area, faded out, for its tab's first press
    mAdvancedSettingView->hide();
    // These calls also create the opacity effects, which must exist before the first fade because
    // showPage animates them directly.
    setPageAlpha(mAdvancedSettingView, 0.0);
    setPageAlpha(mBasicSettingView, 1.0);
    addToPageArea(mBasicSettingView);
    selectTab(mBtnBasic, true);

    connect(mBtnBasic, &QAbstractButton::clicked, this,
        [this] { actionForChangeSettingsView(mBtnBasic); });
    connect(mBtnAdvanced, &QAbstractButton::clicked, this,
        [this] { actionForChangeSettingsView(mBtnAdvanced); });
    connect(mBtnReset, &QAbstractButton::clicked, this, [this] { actionForRestoreSet(); });
    connect(mBtnSave, &QAbstractButton::clicked, this, [this] { actionForOK(); });

    NotificationCenter::defaultCenter().addObserver(this,
        QZLangBinding::kNotificationAppLangDidChange,
        [self = QPointer(this)](const Notification &) {
            // The titles are changed on the main queue, wherever the notification came from. The
            // view may be gone by then, hence the guarded pointer.
            DispatchQueue::main().async([self] {
                if (self)
                    self->notificationLangDidChange();
            });
        });
    // The titles have to be in place before the resize, since the size hint depends on their
    // widths.
    notificationLangDidChange();
    resize(sizeHint());
}

QZSettingsView::~QZSettingsView()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Makes the frame's close button act like OK, so closing that way also ends number editing and
// gives code 1. Does nothing while the view is outside a custom window or that window has no close
// button.
void QZSettingsView::initWindowButton()
{
    auto *customWindow = dynamic_cast<QZCustomWindow *>(window());
    if (!customWindow || !customWindow->closeButton())
        return;
    customWindow->closeButton()->setAction(this, [this] { actionForOK(); });
}

void QZSettingsView::notificationLangDidChange()
{
    mBtnReset->setTitle(CommLang::GetAppLang(QStringLiteral("ResetDefaultSettings")));
    mBtnSave->setTitle(CommLang::GetAppLang(QStringLiteral("OK")));
    mBtnBasic->setTitle(CommLang::GetAppLang(QStringLiteral("SettingsBasic")));
    mBtnAdvanced->setTitle(CommLang::GetAppLang(QStringLiteral("SettingsAdvanced")));
    // A button whose title needs 60 px gets 90, one that needs 130 gets 130.
    for (QZHoverButton *button : { mBtnReset, mBtnSave })
        button->setMinimumWidth(std::max(button->sizeHint().width(), 90));
    // During construction the view is in no frame yet, so the cast fails and the window title is
    // left to whoever builds the frame.
    if (auto *subWindow = dynamic_cast<QZSubWindow *>(window()); subWindow)
        subWindow->setTitleValue(CommLang::GetAppLang(QStringLiteral("Settings")));
}

void QZSettingsView::actionForChangeSettingsView(QZHoverButton *tab)
{
    // A click toggles a checkable button, so pressing the tab already chosen would leave it
    // unchecked without this.
    selectTab(tab, true);
    if (tab == mBtnAdvanced) {
        selectTab(mBtnBasic, false);
        showAdvancedSettingView(true);
    } else {
        selectTab(mBtnAdvanced, false);
        showBasicSettingView(true);
    }
}

void QZSettingsView::showBasicSettingView(bool animated)
{
    showPage(mBasicSettingView, mAdvancedSettingView, animated);
}

void QZSettingsView::showAdvancedSettingView(bool animated)
{
    showPage(mAdvancedSettingView, mBasicSettingView, animated);
}

void QZSettingsView::showPage(
    QZContentSettingsView *page, QZContentSettingsView *other, bool animated)
{
    // Full opacity marks the page on show, so pressing its tab again starts no fade.
    if (alphaOf(page) >= 1.0)
        return;
    // Jumping to the end runs the finished handler now, which takes the old fade's leaving page
    // out of the area. This must come before the new page is added: on going back halfway, the
    // leaving page is the very one to show, and a late handler would remove it again.
    if (m_fade) {
        // a fade under way is finished at once, so that one page ends up alone
        m_fade->setCurrentTime(m_fade->totalDuration());
    }
    // Reaches the same end state as a completed fade: the other page out at opacity 0, this one in
    // at 1.
    if (!animated) {
        removeFromPageArea(other);
        setPageAlpha(other, 0.0);
        setPageAlpha(page, 1.0);
        addToPageArea(page);
        return;
    }
    setPageAlpha(page, 0.0);
    addToPageArea(page);
    // Both pages share one grid cell during the fade. The basic page is on top in both directions,
    // so the two fades look like mirror images.
    if (page == mBasicSettingView)
        page->raise();
    else
        page->lower();
    auto *group = new QParallelAnimationGroup(this);
    for (auto [target, end] : { std::pair { page, 1.0 }, std::pair { other, 0.0 } }) {
        // Without a start value each fade begins at the present opacity: the arriving page at the
        // 0 set above, the leaving one at whatever it has.
        auto *fade = new QPropertyAnimation(target->graphicsEffect(), "opacity", group);
        fade->setDuration(kFadeMs);
        fade->setEndValue(end);
        group->addAnimation(fade);
    }
    // The leaving page is held by a guarded pointer, as the handler runs only when the fade ends.
    QPointer<QZContentSettingsView> leaving(other);
    connect(group, &QAbstractAnimation::finished, this, [this, leaving] {
        if (leaving)
            removeFromPageArea(leaving);
    });
    m_fade = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// Changing the parent hides a widget, so the page is shown explicitly afterwards. Cell (0, 0) may
// already hold the other page, which lets them overlap while fading.
void QZSettingsView::addToPageArea(QZContentSettingsView *page)
{
    if (page->parentWidget() != mContentView)
        page->setParent(mContentView);
    m_pageLayout->addWidget(page, 0, 0);
    page->show();
}

// The page is handed back to the view instead of being deleted, so it keeps its controls and their
// state until its tab is pressed again. It is in no layout there, so it must stay hidden.
void QZSettingsView::removeFromPageArea(QZContentSettingsView *page)
{
    m_pageLayout->removeWidget(page);
    page->hide();
    page->setParent(this);
    page->hide();
}

bool QZSettingsView::isInPageArea(const QZContentSettingsView *page) const
{
    // isHidden looks at the page's own flag, so the answer is right even before the dialog itself
    // is shown; isVisible would say no then.
    return page->parentWidget() == mContentView && !page->isHidden();
}

// The effect is made once, owned by the page, and reused, so later calls only change its opacity.
void QZSettingsView::setPageAlpha(QZContentSettingsView *page, qreal alpha)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(page->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(page);
        page->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

qreal QZSettingsView::alphaOf(const QZContentSettingsView *page)
{
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(page->graphicsEffect());
    // A page without an effect is drawn opaque, so it counts as 1.
    return effect ? effect->opacity() : 1.0;
}

// Resets both pages, including the one whose tab is not chosen.
void QZSettingsView::actionForRestoreSet()
{
    mBasicSettingView->restoreSet();
    mAdvancedSettingView->restoreSet();
}

void QZSettingsView::actionForOK()
{
    // Number editing is ended before the dialog goes, whichever page is on show, so that a value
    // still being typed is not left pending.
    if (auto *basic = dynamic_cast<QZBasicSettingsView *>(mBasicSettingView))
        basic->close();
    QWidget *dialog = window();
    // A view in no frame is its own window; there is then no dialog to end.
    if (dialog == this)
        return;
    // Only the dialog's own modal run is ended, with 1 for OK; a dialog shown without one is
    // simply closed.
    if (QZModalSession::modalWindow() == dialog)
        QZModalSession::stopModalWithCode(1);
    dialog->close();
}
