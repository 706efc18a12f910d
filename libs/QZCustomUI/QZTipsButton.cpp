/*
 * Shows and hides one reusable content widget through a pop-over the button owns. Hovering and
 * clicking both end in showTips and hideTips, which do nothing if the state is already right.
 * Between showings the content is hidden and belongs to the button.
 */
#include "libs/QZCustomUI/QZTipsButton.h"

#include "libs/QZCustomUI/QZPopover.h"

QZTipsButton::QZTipsButton(QWidget *parent)
    : QZHoverButton2(parent)
    , m_popover(std::make_unique<QZPopover>())
{
    // a tip never takes the pointer's clicks away from the window beneath
    m_popover->setTransient(false);
    // Hovering has usually opened the tip already, so a click then closes it, and the next click
    // opens it again.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (isTipsShown())
            hideTips();
        else
            showTips();
    });
}

QZTipsButton::~QZTipsButton()
{
    // Takes the content back from the pop-over first, so that it is deleted once, here.
    hideTips();
    delete m_content.data();
}

void QZTipsButton::showContentView_relativeToSize_parentWindow_preferredEdge(
    QWidget *content, const QSize &size, QWidget *, int preferredEdge)
{
    // Passing the same widget again keeps it and only updates size and edge.
    if (m_content && m_content != content) {
        hideTips();
        delete m_content.data();
    }
    m_content = content;
    m_contentSize = size;
    m_edge = preferredEdge;
    if (content)
        content->hide();
}

bool QZTipsButton::isTipsShown() const
{
    return m_popover->isShown();
}

void QZTipsButton::showTips()
{
    if (!m_content || isTipsShown())
        return;
    // A size with a zero or negative side counts as empty: 200 by 0 falls back to the content's
    // size hint.
    m_content->resize(m_contentSize.isEmpty() ? m_content->sizeHint() : m_contentSize);
    m_popover->setBackgroundColor(m_tipsBackground);
    m_popover->showContentView_relativeToRect_ofView_preferredEdge(m_content, rect(), this, m_edge);
}

void QZTipsButton::hideTips()
{
    if (!isTipsShown())
        return;
    // the pop-over deletes its content on close; the button keeps it for the next showing
    if (m_content) {
        m_content->hide();
        m_content->setParent(nullptr);
    }
    m_popover->close();
}

void QZTipsButton::enterEvent(QEnterEvent *event)
{
    QZHoverButton2::enterEvent(event);
    showTips();
}

void QZTipsButton::leaveEvent(QEvent *event)
{
    QZHoverButton2::leaveEvent(event);
    hideTips();
}
