/*
 * Shows the recordings and the screenshots as two tabs over one table, with a bar of buttons that
 * act on the selected rows. m_isRecordFilesShow picks which of two arrays CurrentFileArray
 * returns; the load methods refill an array from AppSettings, and reloadTable brings the shown one
 * into the table model while keeping the selection. A selection change ends in
 * tableViewSelectionDidChange, which enables the buttons. Notifications are handled on the view's
 * own thread, and deleted rows fade out before they leave the model. customInit registers the
 * observers, and viewWillOpen reads the stored tab and refreshes header and table.
 */
#include "files/MainFileManagerView.h"

#include "QZToolsKit/Tools/ToolString.h"
#include "files/MainFileManagerHeaderKnob.h"
#include "files/MainFileManagerScrollView.h"
#include "files/QZFileManagerTableModel.h"
#include "files/QZFileManagerTableRowView.h"
#include "files/QZFileManagerTableView.h"
#include "files/QZShowFileListTipsView.h"
#include "foundation/AppSettings.h"
#include "foundation/QZRenameWindow.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZMaskWindow.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZScroller.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "libs/QZFileManager/QZFileManagerDefines.h"
#include "libs/QZFileManager/QZMediaFileEntity.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QThread>
#include <QTimer>
#include <QVariantAnimation>

#include <utility>

#include <algorithm>

const QString MainFileManagerView::kColumnFileName = QStringLiteral("File Name");
const QString MainFileManagerView::kColumnFileDuration = QStringLiteral("File Duration");
const QString MainFileManagerView::kColumnFileSize = QStringLiteral("File Size");

namespace {

constexpr int kHeaderHeight = 40;
constexpr int kButtonBarHeight = 44;
constexpr int kButtonSize = 32;
constexpr int kButtonGap = 8;
constexpr int kButtonInset = 12;
constexpr int kRowHeight = 36;
constexpr int kDurationColumnWidth = 90;
constexpr int kSizeColumnWidth = 90;
// The panel opens the list and only then asks for the newest row: by then the table has its
// rows and its place in the window, so the selection scrolls to a row that is shown.
constexpr int kSelectRowsDelayMs = 250;
// A disabled button already draws at half opacity; this brings it to 0.4.
constexpr qreal kDisabledButtonExtraOpacity = 0.8;
constexpr qreal kMaskCornerRadius = 12;
// Deleted rows fade out as the desktop's tables fade theirs; long enough to see which rows
// went, short enough that the table is settled before the next click.
constexpr int kRowFadeDurationMs = 250;

const QColor kAccent(61, 208, 238);

// Gives the rows in ascending order without repeats: {5, 2, 5} becomes {2, 5}. The sort has to
// come first because std::unique drops only equal neighbours.
MainFileManagerView::IndexSet normalisedRows(const MainFileManagerView::IndexSet &rows)
{
    MainFileManagerView::IndexSet sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return sorted;
}

QZHoverButton2 *newBarButton(QWidget *parent, const QString &image)
{
    auto *button = new QZHoverButton2(parent);
    button->resize(kButtonSize, kButtonSize);
    button->setImage(QZImage::named(image));
    button->setHoverImage(QZImage::named(image + QStringLiteral("Hover")));
    button->setDownImage(QZImage::named(image + QStringLiteral("Hover")));
    button->setProperty("alphaValue", 1.0);
    return button;
}

} // namespace

MainFileManagerView *MainFileManagerView::LoadFromNib(QWidget *parent)
{
    // Widgets cannot be built without a QApplication; with none, or only a QCoreApplication, the
    // cast gives null and so does this method, so callers must check the result.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new MainFileManagerView(parent);
}

MainFileManagerView::MainFileManagerView(QWidget *parent)
    : QWidget(parent)
    , mHeaderView(new MainFileManagerHeaderKnob(this))
    , mBtnHeaderRecording(new QZHoverButton(mHeaderView))
    , mBtnHeaderScreenshot(new QZHoverButton(mHeaderView))
    , mScrollView(nullptr)
    , mFileTable(new QZFileManagerTableView)
    , mTableModel(new QZFileManagerTableModel(this))
    , mFileTableVScroller(new QZScroller(Qt::Vertical))
    , mBtnView(newBarButton(this, QStringLiteral("fileListView")))
    , mBtnEdit(newBarButton(this, QStringLiteral("fileListEdit")))
    , mBtnUpload(newBarButton(this, QStringLiteral("fileListUpload")))
    , mBtnDelete(newBarButton(this, QStringLiteral("fileListDelete")))
    , mBtnOpenFolder(newBarButton(this, QStringLiteral("fileListOpenFolder")))
    , m_texts(new QZLangBinding(this))
{
    mScrollView = new MainFileManagerScrollView(mFileTable, mFileTableVScroller, this);
    resize(440, 300);
    setAutoFillBackground(false);

    // The model must be set first: it brings the header sections that the calls below address by
    // number, and the selection model whose selectionChanged is connected below. Setting another
    // model later would replace the selection model and lose that connection.
    mFileTable->setModel(mTableModel);
    mFileTable->setRowHeight(kRowHeight);
    mFileTable->horizontalHeader()->setMinimumSectionSize(1);
    mFileTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    mFileTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    mFileTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Fixed);
    mFileTable->horizontalHeader()->resizeSection(1, kDurationColumnWidth);
    mFileTable->horizontalHeader()->resizeSection(2, kSizeColumnWidth);
    mFileTable->setRowViewProvider([this](int row) { return tableView_rowViewForRow(row); });
    connect(mFileTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { tableViewSelectionDidChange(); });
    // With this policy the table emits a signal instead of handling the click itself. The position
    // comes in viewport coordinates, so it is mapped to this view, the coordinates
    // contextMenuEvent passes to rightMouseDown too.
    mFileTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mFileTable, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &at) { rightMouseDown(mFileTable->viewport()->mapTo(this, at)); });

    for (QZHoverButton *tab : { mBtnHeaderRecording, mBtnHeaderScreenshot }) {
        tab->setTitleColor(Qt::white);
        tab->setBackgroundColor(Qt::transparent);
        connect(tab, &QAbstractButton::clicked, this, [this, tab] { actionForChangeFileTab(tab); });
    }
    m_texts->bind(QStringLiteral("recordTab"), QStringLiteral("Record"),
        [this](const QString &text) { mBtnHeaderRecording->setTitle(text); });
    m_texts->bind(QStringLiteral("screenshotTab"), QStringLiteral("Screenshot"),
        [this](const QString &text) { mBtnHeaderScreenshot->setTitle(text); });
    m_texts->bind(QStringLiteral("viewTip"), QStringLiteral("View"),
        [this](const QString &text) { mBtnView->setToolTip(text); });
    m_texts->bind(QStringLiteral("uploadTip"), QStringLiteral("Upload"),
        [this](const QString &text) { mBtnUpload->setToolTip(text); });
    m_texts->bind(QStringLiteral("deleteTip"), QStringLiteral("Delete"),
        [this](const QString &text) { mBtnDelete->setToolTip(text); });
    m_texts->bind(QStringLiteral("openFolderTip"), QStringLiteral("OpenFolder"),
        [this](const QString &text) { mBtnOpenFolder->setToolTip(text); });

    connect(mBtnView, &QAbstractButton::clicked, this, [this] { actionForViewFile(); });
    connect(mBtnEdit, &QAbstractButton::clicked, this, [this] {
        // The entity is looked up at the click, and nothing happens unless exactly one row is
        // selected and the owner has set an action.
        const auto entity = selectedEntity();
        if (m_editAction && entity)
            m_editAction(entity);
    });
    connect(mBtnDelete, &QAbstractButton::clicked, this, [this] { actionForDeleteFiles(); });
    connect(mBtnOpenFolder, &QAbstractButton::clicked, this, [this] { actionForOpenFolder(); });
    connect(mFileTable, &QAbstractItemView::doubleClicked, this,
        [this] { tableDoubleActionForViewFile(); });
    connect(mBtnUpload, &QAbstractButton::clicked, this,
        [this] { actionForShowShareMenu(mBtnUpload); });
    // The Edit button's action is the owner's (setEditAction).
    mBtnEdit->hide();

    for (QZHoverButton2 *button : { mBtnView, mBtnEdit, mBtnUpload, mBtnDelete })
        setButton_enabled(button, false);
    layoutContent();
}

MainFileManagerView::~MainFileManagerView()
{
    // first, so that no observer runs into a list being taken apart
    NotificationCenter::defaultCenter().removeObserver(this);
}

// --- set-up and the panel's calls

void MainFileManagerView::customInit()
{
    // A second call would repeat the registration of the observers.
    if (m_customInitDone)
        return;
    m_customInitDone = true;
    m_recordTableSelectIndexSet.clear();
    customFileListTable();
    addNotification();
    // The stored tab is read before showRecordFileList compares against it. If it was the
    // screenshots, that call switches to the recordings, stores the choice and loads them; if it
    // was the recordings already, it returns early and the rows come with viewWillOpen.
    m_isRecordFilesShow = AppSettings::IsLastRecordFileListShow();
    showRecordFileList();
}

void MainFileManagerView::viewWillOpen()
{
    // Must be read first: customHeader colours the tabs by this flag, and reloadTable picks its
    // array by it.
    m_isRecordFilesShow = AppSettings::IsLastRecordFileListShow();
    customHeader();
    LoadRecordFileData();
    // reloadTable leaves early when the entries are unchanged, without touching the buttons, so
    // they are brought in line with the selection here.
    tableViewSelectionDidChange();
}

void MainFileManagerView::viewDidOpen()
{
    m_isOpen = true;
}

void MainFileManagerView::viewDidClose()
{
    m_isOpen = false;
}

void MainFileManagerView::selectRecordFileListIndexSet(const IndexSet &rows)
{
    // Has to come first, because the tab change clears both the kept rows and the pending flag
    // that are set below.
    showRecordFileList();
    const IndexSet wanted = normalisedRows(rows);
    m_recordTableSelectIndexSet = wanted;
    // While this is true, tableView_rowViewForRow draws the wanted rows as selected, so they look
    // selected during the 250 ms before the table really selects them.
    m_keptSelectionPending = true;
    mFileTable->viewport()->update();
    QTimer::singleShot(kSelectRowsDelayMs, this, [this, wanted] {
        m_keptSelectionPending = false;
        selectRowIndexes(wanted);
    });
}

void MainFileManagerView::showOpenRecordFileTips()
{
    // The window and the view are both held by QPointer, because either can be destroyed while
    // runModalForWindow is still running; each is tested again before it is used afterwards.
    const QPointer<QWidget> owner(window());
    auto mask = QZMaskWindow::LoadFromNib();
    if (!mask)
        return;
    auto *tips = QZShowFileListTipsView::loadForNib(mask.get());
    mask->setRadius(kMaskCornerRadius);
    mask->setMaskColor(QColor(0, 0, 0, qRound(0.7 * 255)));
    mask->setFrame(owner->geometry());
    mask->setCoveredWindow(owner);
    mask->setIgnoresMouseEvents(false);
    tips->setGeometry(0, 0, owner->width(), owner->height());
    mask->orderFront();
    auto &registry = QZWindowLevelRegistry::shared();
    registry.addChildWindow(owner, mask.get());
    m_tipsWindow = mask.get();
    const QPointer<MainFileManagerView> self(this);
    QZModalSession::runModalForWindow(mask.get());
    // the application may have been taken down meanwhile
    if (self)
        m_tipsWindow = nullptr;
    mask->close();
    if (owner)
        registry.removeChildWindow(owner, mask.get());
}

void MainFileManagerView::setEditAction(EditAction action)
{
    m_editAction = std::move(action);
    // An empty action hides the button again, and layoutContent then closes the gap it would leave
    // in the bar.
    mBtnEdit->setVisible(bool(m_editAction));
    layoutContent();
}

// --- tabs and data

void MainFileManagerView::actionForChangeFileTab(QZHoverButton *tab)
{
    if (tab != mBtnHeaderRecording && tab != mBtnHeaderScreenshot)
        return;
    // Done before the early return, as are the hover locks, so a press on the tab already shown
    // drops the kept rows and still leaves the locks right.
    m_recordTableSelectIndexSet.clear();
    m_keptSelectionPending = false;
    QZHoverButton *other = tab == mBtnHeaderRecording ? mBtnHeaderScreenshot : mBtnHeaderRecording;
    tab->setIsHoverStateLock(true);
    other->setIsHoverStateLock(false);
    const bool pressedRecord = tab == mBtnHeaderRecording;
    // Pressing Screenshot gives false; with the recordings shown the flag is true, so the two
    // differ and the switch goes on. Equal values mean the tab is shown already, and nothing is
    // stored or loaded.
    if (pressedRecord == m_isRecordFilesShow)
        return;
    m_isRecordFilesShow = !m_isRecordFilesShow;
    AppSettings::SetLastRecordFileListShow(m_isRecordFilesShow);
    tab->setTitleColor(kAccent);
    other->setTitleColor(Qt::white);
    if (m_isRecordFilesShow)
        LoadRecordFileData();
    else
        LoadScreenshotData();
    for (QZHoverButton2 *button : { mBtnView, mBtnEdit, mBtnDelete, mBtnUpload })
        button->setEnabled(false);
}

void MainFileManagerView::showRecordFileList()
{
    actionForChangeFileTab(mBtnHeaderRecording);
}

void MainFileManagerView::showScreenshotFileList()
{
    actionForChangeFileTab(mBtnHeaderScreenshot);
}

MainFileManagerView::FileEntityArray MainFileManagerView::CurrentFileArray() const
{
    return m_isRecordFilesShow ? mRecordFileArray : mScreenshotFileArray;
}

void MainFileManagerView::LoadRecordFileData()
{
    mRecordFileArray = AppSettings::GetRecordFileArray();
    reloadTable();
}

void MainFileManagerView::LoadScreenshotData()
{
    mScreenshotFileArray = AppSettings::GetScreenshotFileArray();
    reloadTable();
}

void MainFileManagerView::customHeader()
{
    mBtnHeaderRecording->setTitleColor(m_isRecordFilesShow ? kAccent : QColor(Qt::white));
    mBtnHeaderScreenshot->setTitleColor(m_isRecordFilesShow ? QColor(Qt::white) : kAccent);
    mBtnHeaderRecording->setImage(QZImage::named(QStringLiteral("videosNormal")));
    mBtnHeaderRecording->setHoverImage(QZImage::named(QStringLiteral("videosHover")));
    mBtnHeaderRecording->setDownImage(QZImage::named(QStringLiteral("videosHover")));
    mBtnHeaderScreenshot->setImage(QZImage::named(QStringLiteral("screenshot")));
    mBtnHeaderScreenshot->setHoverImage(QZImage::named(QStringLiteral("screenshotHover")));
    mBtnHeaderScreenshot->setDownImage(QZImage::named(QStringLiteral("screenshotHover")));
    mBtnHeaderRecording->setIsHoverStateLock(m_isRecordFilesShow);
    mBtnHeaderScreenshot->setIsHoverStateLock(!m_isRecordFilesShow);
    const int half = mHeaderView->width() / 2;
    mBtnHeaderRecording->setGeometry(
        0, mBtnHeaderRecording->y(), half, mBtnHeaderRecording->height());
    mBtnHeaderScreenshot->setGeometry(
        half, mBtnHeaderScreenshot->y(), half, mBtnHeaderScreenshot->height());
}

void MainFileManagerView::customFileListTable()
{
    // a light knob on the dark rows; the double click is wired in the constructor
    mFileTableVScroller->setKnobColor(QColor(170, 170, 170));
    mFileTable->viewport()->update();
}

void MainFileManagerView::addNotification()
{
    auto &centre = NotificationCenter::defaultCenter();
    // Wraps a handler so that it runs from the event loop of this view's thread, whatever thread
    // posted the notification. It is queued even for a post from the same thread, so the table
    // does not reload in the middle of the poster's work.
    const auto onMainQueue = [this](void (MainFileManagerView::*handler)()) {
        return [this, handler](const Notification &) {
            QMetaObject::invokeMethod(
                this, [this, handler] { (this->*handler)(); }, Qt::QueuedConnection);
        };
    };
    centre.addObserver(this, kNotificationFileEntityStateDidChangeName,
        onMainQueue(&MainFileManagerView::notificationFileEntityStateDidChange));
    centre.addObserver(this, kNotificationFileEntityProgressDidChangeName,
        onMainQueue(&MainFileManagerView::notificationFileEntityProgressDidChange));
    // The lists may change on another thread (the launch prune); the arrays are swapped on the
    // main thread, at once when the change was made there, so that a deletion finds its
    // shortened array in place when it takes its rows out.
    centre.addObserver(this, kNotificationFileDidChangeName, [this](const Notification &) {
        if (QThread::currentThread() == thread())
            notificationQZFileManagerFileDidChange();
        else
            QMetaObject::invokeMethod(
                this, [this] { notificationQZFileManagerFileDidChange(); }, Qt::QueuedConnection);
    });
    // "notification.lang.appLangDidChange" re-titles through m_texts, which observes it itself.
}

// --- data source and delegate

int MainFileManagerView::numberOfRowsInTableView() const
{
    return int(CurrentFileArray().size());
}

int MainFileManagerView::tableView_heightOfRow(int) const
{
    return kRowHeight;
}

// Builds the content of one cell, or nothing when the row has no entity or the column is none of
// the three known ones. A file that is not a media entity still gets a duration cell, with no text
// in it.
std::optional<MainFileManagerView::FileCell> MainFileManagerView::tableView_viewForTableColumn_row(
    const QString &column, int row) const
{
    const auto entity = entityAtRow(row);
    if (!entity)
        return std::nullopt;
    FileCell cell;
    cell.textColor = QZFileManagerTableView::cellTextColor();
    if (column == kColumnFileName) {
        cell.text = entity->fileTitle() + QLatin1Char('.') + entity->fileExtension();
        if (entity->fileExtension().toLower() == QStringLiteral("m4a"))
            cell.imageName = QStringLiteral("musicIcon");
    } else if (column == kColumnFileDuration) {
        if (const auto *media = dynamic_cast<const QZMediaFileEntity *>(entity.get()))
            cell.text = ToolString::stringFromDuration(media->duration());
    } else if (column == kColumnFileSize) {
        // Only a ready file shows its size; state 1 shows two dashes, and other states show the
        // progress as a whole percentage, cut down and not rounded: 0.755 gives 75%.
        const MediaFileEntityState state = entity->entityState();
        if (state == kMediaFileEntityStateReady)
            cell.text = ToolString::formatSizeFromByte(entity->fileSize());
        else if (state == 1)
            cell.text = QStringLiteral("--");
        else
            cell.text = QStringLiteral("%1%2")
                            .arg(static_cast<int>(entity->progress() * 100))
                            .arg(QStringLiteral("%"));
    } else {
        return std::nullopt;
    }
    return cell;
}

std::unique_ptr<QZFileManagerTableRowView> MainFileManagerView::tableView_rowViewForRow(
    int row) const
{
    auto rowView = std::make_unique<QZFileManagerTableRowView>(
        QRect(0, 0, mFileTable->viewport()->width(), mFileTable->rowHeight()));
    rowView->setSelected(false);
    // Until the table takes the kept rows as its selection, they are drawn selected already.
    if (m_isRecordFilesShow && m_keptSelectionPending && m_recordTableSelectIndexSet.contains(row))
        rowView->setSelected(true);
    // Fading rows are recognised by entity, not by row number, so the right ones fade even if rows
    // move. The first test saves the look-up while no fade runs.
    if (!m_fadingEntities.isEmpty() && m_fadingEntities.contains(entityAtRow(row)))
        rowView->setAlphaValue(m_fadeAlpha);
    return rowView;
}

void MainFileManagerView::tableViewSelectionDidChange()
{
    // View, edit and upload need exactly one row, while delete takes one or more: with three rows
    // selected, only delete is enabled.
    const qsizetype count = selectedRowIndexes().size();
    setButton_enabled(mBtnView, count == 1);
    setButton_enabled(mBtnEdit, count == 1);
    setButton_enabled(mBtnUpload, count == 1);
    setButton_enabled(mBtnDelete, count >= 1);
}

// --- rows

MainFileManagerView::IndexSet MainFileManagerView::selectedRowIndexes() const
{
    IndexSet rows;
    if (!mFileTable->selectionModel())
        return rows;
    // selectedRows counts only rows selected in all their columns, which is why selectRowIndexes
    // selects from column 0 to 2.
    for (const QModelIndex &index : mFileTable->selectionModel()->selectedRows())
        rows.append(index.row());
    return normalisedRows(rows);
}

void MainFileManagerView::selectRowIndexes(const IndexSet &rows)
{
    QItemSelection selection;
    const int count = mTableModel->rowCount();
    for (const int row : normalisedRows(rows)) {
        // Rows outside the model are skipped: after the delay in selectRecordFileListIndexSet the
        // table may be shorter than when the rows were asked for.
        if (row >= 0 && row < count)
            selection.select(mTableModel->index(row, 0), mTableModel->index(row, 2));
    }
    mFileTable->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!selection.isEmpty()) {
        // The ranges were added in ascending order, so the first one is the topmost row. NoUpdate
        // below moves the current cell there without changing the selection just made.
        const QModelIndex first = selection.first().topLeft();
        mFileTable->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        mFileTable->scrollTo(first);
    }
    mFileTable->viewport()->update();
}

std::shared_ptr<QZFileEntity> MainFileManagerView::entityAtRow(int row) const
{
    return mTableModel->entityAtRow(row);
}

std::shared_ptr<QZFileEntity> MainFileManagerView::selectedEntity() const
{
    const IndexSet rows = selectedRowIndexes();
    // Several selected rows count as none here, so callers get a single file or null.
    return rows.size() == 1 ? entityAtRow(rows.first()) : nullptr;
}

QWidget *MainFileManagerView::headerView() const
{
    return mHeaderView;
}

QZHoverButton *MainFileManagerView::btnHeaderRecording() const
{
    return mBtnHeaderRecording;
}

QZHoverButton *MainFileManagerView::btnHeaderScreenshot() const
{
    return mBtnHeaderScreenshot;
}

QZRenameWindow *MainFileManagerView::renameSheet() const
{
    // The sheet object can outlast its showing, so one that is no longer visible is answered as
    // null.
    return m_renameSheet && m_renameSheet->isVisible() ? m_renameSheet.get() : nullptr;
}

// Starts the fade that ends in taking the rows out of the model. A fade still running is completed
// first, because there is a single set of fading entities and a single alpha; its rows leave at
// once. Each step stores the alpha and repaints the viewport, and tableView_rowViewForRow applies
// it to the rows of these entities.
void MainFileManagerView::fadeOutRowsOfEntities(const FileEntityArray &entities)
{
    finishFadingRows();
    m_fadingEntities = entities;
    m_fadeAlpha = 1;
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(kRowFadeDurationMs);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_fadeAlpha = value.toDouble();
        mFileTable->viewport()->update();
    });
    connect(animation, &QVariantAnimation::finished, this, [this] { finishFadingRows(); });
    m_fadeAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainFileManagerView::finishFadingRows()
{
    if (m_fadeAnimation) {
        QVariantAnimation *animation = m_fadeAnimation.data();
        m_fadeAnimation = nullptr;
        // Disconnected before the stop, so that no signal of the ended animation can call back
        // into this method or change m_fadeAlpha for the next fade.
        animation->disconnect(this);
        animation->stop();
    }
    if (m_fadingEntities.isEmpty())
        return;
    IndexSet rows;
    // The exchange empties m_fadingEntities before the model changes, so rows redrawn during the
    // removal are not drawn faded and a repeated call finds nothing to do.
    for (const auto &entity : std::exchange(m_fadingEntities, {})) {
        // Rows are looked up now rather than at the start, since the table may have changed during
        // the fade; an entity no longer in the model gives a negative row and is skipped.
        const int row = mTableModel->rowOfEntity(entity);
        if (row >= 0)
            rows.append(row);
    }
    m_fadeAlpha = 1;
    mTableModel->removeRowsAtIndexes(rows);
    tableViewSelectionDidChange();
}

// Brings the model up to CurrentFileArray. An unchanged list only has its rows refreshed, which
// leaves the selection alone; a changed one is replaced and the selection is rebuilt by entity. If
// A, B, C were shown with C selected and A has gone, C moves from row 2 to row 1 and is selected
// there.
void MainFileManagerView::reloadTable()
{
    // a reload shows the stored lists, which no longer hold the fading rows
    if (!m_fadingEntities.isEmpty()) {
        if (m_fadeAnimation) {
            QVariantAnimation *animation = m_fadeAnimation.data();
            m_fadeAnimation = nullptr;
            animation->disconnect(this);
            animation->stop();
        }
        m_fadingEntities.clear();
        m_fadeAlpha = 1;
    }
    // The rows show the entries afresh; the entries the user had selected stay selected where
    // they still are.
    QList<std::shared_ptr<QZFileEntity>> selected;
    for (const int row : selectedRowIndexes())
        selected.append(entityAtRow(row));
    const FileEntityArray shown = CurrentFileArray();
    if (shown == mTableModel->entries()) {
        for (int row = 0; row < shown.size(); ++row)
            mTableModel->reloadRow(row);
        return;
    }
    // The reset and the new selection could each signal a change and switch the buttons back and
    // forth. With the signals held back the table is not told either, hence the explicit repaint
    // and the single tableViewSelectionDidChange at the end.
    const QSignalBlocker quiet(mFileTable->selectionModel());
    mTableModel->reloadData(shown);
    IndexSet rows;
    for (const auto &entity : selected) {
        const int row = mTableModel->rowOfEntity(entity);
        if (row >= 0)
            rows.append(row);
    }
    selectRowIndexes(rows);
    mFileTable->viewport()->update();
    tableViewSelectionDidChange();
}

// --- notifications

void MainFileManagerView::notificationFileEntityStateDidChange()
{
    reloadTable();
}

void MainFileManagerView::notificationFileEntityProgressDidChange()
{
    reloadTable();
}

// Only the arrays are replaced; the table keeps its rows until the fade takes them out or a reload
// follows, so the model may for a while hold entries the arrays lack.
void MainFileManagerView::notificationQZFileManagerFileDidChange()
{
    mRecordFileArray = AppSettings::GetRecordFileArray();
    mScreenshotFileArray = AppSettings::GetScreenshotFileArray();
}

void MainFileManagerView::notificationLangDidChange()
{
    m_texts->reload();
}

// --- layout and looks

void MainFileManagerView::setButton_enabled(QZHoverButton2 *button, bool enabled)
{
    button->setEnabled(enabled);
    const qreal alpha = enabled ? 1.0 : 0.4;
    button->setProperty("alphaValue", alpha);
    if (enabled) {
        // setGraphicsEffect deletes the effect it replaces, and null removes it, so repeated calls
        // leave at most one on the button.
        button->setGraphicsEffect(nullptr);
    } else {
        auto *effect = new QGraphicsOpacityEffect(button);
        effect->setOpacity(kDisabledButtonExtraOpacity);
        button->setGraphicsEffect(effect);
    }
}

// Places everything from the current size. At 440 x 300 the table area is 300 - 40 - 44 = 216 high
// and the buttons stand at y = 300 - 44 + 6 = 262. With Edit hidden the others start at x = 12, 52
// and 92, and the folder button stands at 440 - 12 - 32 = 396.
void MainFileManagerView::layoutContent()
{
    mHeaderView->setGeometry(0, 0, width(), kHeaderHeight);
    customHeaderGeometry();
    // The height is held at zero when the view is lower than the two bars together, 40 + 44 = 84,
    // so the table area gets no negative height.
    mScrollView->setGeometry(
        0, kHeaderHeight, width(), std::max(0, height() - kHeaderHeight - kButtonBarHeight));
    const int y = height() - kButtonBarHeight + (kButtonBarHeight - kButtonSize) / 2;
    int x = kButtonInset;
    for (QZHoverButton2 *button : { mBtnView, mBtnEdit, mBtnUpload, mBtnDelete }) {
        // isHidden tells whether the button itself was hidden; isVisible would be false for all of
        // them while the view is not shown yet, and would leave them unplaced.
        if (button->isHidden())
            continue;
        button->setGeometry(x, y, kButtonSize, kButtonSize);
        x += kButtonSize + kButtonGap;
    }
    mBtnOpenFolder->setGeometry(width() - kButtonInset - kButtonSize, y, kButtonSize, kButtonSize);
}

void MainFileManagerView::customHeaderGeometry()
{
    const int half = mHeaderView->width() / 2;
    mBtnHeaderRecording->setGeometry(0, 0, half, mHeaderView->height());
    // The second tab takes the rest, so an odd width loses no pixel: 441 gives 220 and 221.
    mBtnHeaderScreenshot->setGeometry(half, 0, mHeaderView->width() - half, mHeaderView->height());
}

void MainFileManagerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void MainFileManagerView::contextMenuEvent(QContextMenuEvent *event)
{
    // Right clicks outside the table come here, already in this view's coordinates; accepting the
    // event keeps it from going on to the parent.
    rightMouseDown(event->pos());
    event->accept();
}
