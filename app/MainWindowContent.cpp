/*
 * Passes the main window's view switches to a single recording panel and keeps that panel
 * stretched over the whole view. Before initCustom has loaded the panel, or when loading fails,
 * the switches do nothing. Size flows both ways: resizeEvent hands the view's bounds down to the
 * panel, while a layout request from the panel makes fitWindowToPanel enlarge the window around
 * the view.
 */
#include "app/MainWindowContent.h"

#include "app/MainRecordConfigView.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

const QColor kContentBody(34, 34, 34);
constexpr qreal kCornerRadius = 12;

} // namespace

MainWindowContent *MainWindowContent::LoadFromNib(QWidget *parent)
{
    // A QWidget cannot be built without a QApplication, so this check precedes the constructor; a
    // missing application object fails the cast as well.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new MainWindowContent(parent);
}

MainWindowContent::MainWindowContent(QWidget *parent)
    : QWidget(parent)
{
    resize(480, 320);
}

MainWindowContent::~MainWindowContent() = default;

void MainWindowContent::initCustom()
{
    if (m_recordConfigView)
        return;
    m_recordConfigView = MainRecordConfigView::LoadFromNib(this);
    if (!m_recordConfigView)
        return;
    m_recordConfigView->setParent(this);
    m_recordConfigView->setGeometry(rect());
    // Needed because a child added to an already visible parent stays hidden until it is shown.
    m_recordConfigView->show();
}

MainRecordConfigView *MainWindowContent::configView() const
{
    return m_recordConfigView;
}

void MainWindowContent::updateLastRecordState()
{
    if (m_recordConfigView)
        m_recordConfigView->updateLastRecordState();
}

void MainWindowContent::showNormalContentView()
{
    if (m_recordConfigView)
        m_recordConfigView->showNormalConfigView();
}

void MainWindowContent::showContextWithType(qint64 type)
{
    if (m_recordConfigView)
        m_recordConfigView->showContextWithType(type);
}

void MainWindowContent::showScreenRecordContentViewWithPresset(
    const std::shared_ptr<RecordPresset> &)
{
    showContextWithType(ContextRecording);
}

void MainWindowContent::showAudioOnlyRecordContentViewWithPresset(
    const std::shared_ptr<RecordPresset> &)
{
    showContextWithType(ContextAudioOnlyRecording);
}

void MainWindowContent::showFileManagerView(bool show)
{
    if (m_recordConfigView)
        m_recordConfigView->showFileManagerView(show);
}

void MainWindowContent::showScheduleTaskView()
{
    if (m_recordConfigView)
        m_recordConfigView->showScheduleTaskView(nullptr);
}

void MainWindowContent::updateScheduleTask_countDownLeft(
    const QString &taskName, qint64 countDownLeft)
{
    // The panel takes 32 bits, so larger values stop at the limit: 3000000000 becomes 2147483647
    // instead of wrapping to a negative count.
    if (m_recordConfigView)
        m_recordConfigView->updateScheduleTask_countDownLeft(
            taskName, qint32(std::clamp<qint64>(countDownLeft, INT32_MIN, INT32_MAX)));
}

void MainWindowContent::firstUseRegionFullScreenGuideAnimation()
{
    if (m_recordConfigView)
        m_recordConfigView->firstUseRegionFullScreenGuideAnimation();
}

QSize MainWindowContent::sizeHint() const
{
    return m_recordConfigView ? m_recordConfigView->sizeHint() : QWidget::sizeHint();
}

bool MainWindowContent::event(QEvent *event)
{
    // This view sets no layout, so Qt posts the request here when a child calls updateGeometry;
    // the base class still gets the event.
    if (event->type() == QEvent::LayoutRequest)
        fitWindowToPanel();
    return QWidget::event(event);
}

void MainWindowContent::fitWindowToPanel()
{
    QWidget *owner = window();
    if (!m_recordConfigView || owner == this)
        return;
    const QSize needed = m_recordConfigView->minimumSizeHint();
    // Growth is worked out as a difference and added to the window, so whatever surrounds this
    // view keeps its room. At 480 by 320, a panel needing 520 by 360 gives 40 and 40; a needed
    // width of 450 gives -30, which max turns into 0, so the window never shrinks here.
    const int wider = needed.width() - width();
    // controls that grow during a run take no room from the open list
    const int taller = m_recordConfigView->controlsHeight()
        + m_recordConfigView->fileListShownHeight() - height();
    if (wider > 0 || taller > 0)
        owner->resize(owner->width() + std::max(0, wider), owner->height() + std::max(0, taller));
}

void MainWindowContent::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // rounded lower corners; the upper edge meets the title bar square
    QPainterPath body;
    body.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    QPainterPath topStrip;
    topStrip.addRect(QRectF(0, 0, width(), kCornerRadius));
    painter.fillPath(body.united(topStrip), kContentBody);
}

void MainWindowContent::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_recordConfigView)
        m_recordConfigView->setGeometry(rect());
}
