// What the list does with its entries: view, delete, rename, reveal, select and the
// right-click menu.
#include "files/MainFileManagerView.h"

#include "QZToolsKit/Tools/ToolFile.h"
#include "files/FileListDesktop.h"
#include "files/QZFileManagerTableModel.h"
#include "files/QZFileManagerTableView.h"
#include "foundation/AppSettings.h"
#include "foundation/AppSettingsKeys.h"
#include "foundation/QZAlertManager.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZRenameWindow.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZMenuSeparatorItem.h"
#include "libs/QZFileManager/QZFileManager.h"
#include "libs/QZFileManager/QZFileManagerDefines.h"
#include "platform/DispatchQueue.h"

#include <QDir>
#include <QPointer>

namespace {

const QColor kMenuBackground(41, 41, 41);
const QColor kMenuTitle(221, 221, 221);
const QColor kMenuTitleHover(61, 208, 238);

} // namespace

void MainFileManagerView::actionForViewFile()
{
    // a file that is gone simply does not open; with no program to open it the user is told
    if (const auto entity = selectedEntity()) {
        if (!FileListDesktop::openFile(entity->filePath()))
            alertCannotOpen(QStringLiteral("FileOpenNoProgram"), entity->filePath());
    }
}

void MainFileManagerView::alertCannotOpen(const QString &messageTextId, const QString &path)
{
    // after the caller's event (a click, a file manager's answer), never inside it
    const QPointer<MainFileManagerView> self(this);
    DispatchQueue::main().async([self, messageTextId, path] {
        if (!self)
            return;
        const auto alert = QZAlertManager::GetNoticeAlert(QStringLiteral("FileOpenFailed"),
            messageTextId, { { QStringLiteral("[#FilePath#]"), QDir::toNativeSeparators(path) } });
        if (alert)
            QZDialogPresenter::runModalAlert(alert.get(), self->window());
    });
}

void MainFileManagerView::tableDoubleActionForViewFile()
{
    if (selectedRowIndexes().size() == 1)
        actionForViewFile();
}

void MainFileManagerView::menuItemActionForView()
{
    actionForViewFile();
}

void MainFileManagerView::actionForDeleteFiles()
{
    if (selectedRowIndexes().isEmpty())
        return;
    // asked first, so that nobody confirms a delete that cannot happen
    if (selectionHasMixingEntry()) {
        showMixingRefusal();
        return;
    }
    if (!AppSettings::GetShowAlertWhenDeleteFileEnable()) {
        tableviewForDeleteSelectedFiles();
        return;
    }
    const auto alert = QZAlertManager::GetDeleteFileAlertWindow();
    if (!alert)
        return;
    // the alert's check box stores its choice itself, whichever button ends it
    const QPointer<MainFileManagerView> self(this);
    const int code = QZDialogPresenter::runModalAlert(alert.get(), window());
    if (self && code == 1)
        tableviewForDeleteSelectedFiles();
}

void MainFileManagerView::menuItemActionForDelete()
{
    actionForDeleteFiles();
}

bool MainFileManagerView::selectionHasMixingEntry() const
{
    for (const int row : selectedRowIndexes()) {
        const auto entity = entityAtRow(row);
        if (entity && entity->entityState() == kMediaFileEntityStateMixing)
            return true;
    }
    return false;
}

void MainFileManagerView::showMixingRefusal()
{
    if (const auto alert = QZAlertManager::GetFileMixingAlertWindow())
        QZDialogPresenter::runModalAlert(alert.get(), window());
}

void MainFileManagerView::tableviewForDeleteSelectedFiles()
{
    const IndexSet rows = selectedRowIndexes();
    if (rows.isEmpty())
        return;
    FileEntityArray selected;
    for (const int row : rows) {
        if (const auto entity = entityAtRow(row))
            selected.append(entity);
    }
    // The stored list without the entries the selected rows show, read and stored under the
    // lists' lock: an entry a run adds meanwhile, on its own queue, is neither dropped nor
    // deleted. An entry being mixed stays with its file: the mix replaces the file when it
    // ends. The session marks the entry before it looks for it in the list, and this looks at
    // the mark under the lock, so one of the two always sees the other. The change
    // notification swaps the list's arrays before the rows go.
    const QString key = m_isRecordFilesShow ? AppSettingsKeys::kRecordFileArray
                                            : AppSettingsKeys::kScreenshotFileArray;
    FileEntityArray removed;
    bool mixing = false;
    QZFileManager::updateFileArrayWithKey(key, [&](QZFileEntityArray &list) {
        for (const auto &entity : selected) {
            if (entity->entityState() == kMediaFileEntityStateMixing) {
                mixing = true;
                continue;
            }
            list.removeAll(entity);
            removed.append(entity);
        }
    });
    // no file there: nothing to do; a file that cannot go stays (logged) and its entry
    // still leaves the list
    for (const auto &entity : removed)
        ToolFile::removeFileAtPath_error(entity->filePath(), nullptr);
    mFileTable->clearSelection();
    fadeOutRowsOfEntities(removed);
    if (mixing)
        showMixingRefusal();
}

void MainFileManagerView::actionForOpenFolder()
{
    menuItemActionForOpenFolder();
}

void MainFileManagerView::menuItemActionForOpenFolder()
{
    const QPointer<MainFileManagerView> self(this);
    const auto failed = [self](const QString &folder) {
        if (self)
            self->alertCannotOpen(QStringLiteral("FolderShowNoProgram"), folder);
    };
    const IndexSet rows = selectedRowIndexes();
    if (rows.isEmpty()) {
        const QString folder = AppSettings::FileSaveFolderPath();
        FileListDesktop::revealItems({ folder }, folder, failed);
        return;
    }
    QStringList paths;
    for (const int row : rows) {
        if (const auto entity = entityAtRow(row))
            paths.append(entity->filePath());
    }
    FileListDesktop::revealItems(paths, QString(), failed);
}

void MainFileManagerView::menuItemActionForSelectAll()
{
    mFileTable->selectAll();
}

void MainFileManagerView::menuItemActionForDeselectAll()
{
    mFileTable->clearSelection();
}

void MainFileManagerView::menuItemActionForEdit()
{
    // the Edit button's action is its owner's (setEditAction); the list itself edits nothing
}

void MainFileManagerView::menuItemActionForRename()
{
    const auto entity = selectedEntity();
    if (!entity)
        return;
    auto sheet = QZRenameWindow::loadForNib();
    if (!sheet)
        return;
    sheet->setFileEntity(entity);
    // a sheet from an earlier rename has ended; it goes now, outside its own handler
    m_renameSheet = std::move(sheet);
    m_renameSheet->beginSheetForWindow(
        window(), [this](QZRenameWindow *ended, int) { renameSheetWindowClose(ended); });
}

void MainFileManagerView::renameSheetWindowClose(QZRenameWindow *sheet)
{
    if (!sheet || sheet->isCanceled())
        return;
    const QString name = sheet->newRenameString();
    // an entry removed while the sheet was open is not touched
    const auto entity = sheet->fileEntity();
    if (!entity)
        return;
    if (name != entity->fileTitle()) {
        // only the shown name changes; the file keeps its name and path
        entity->setFileTitle(name);
        QZFileManager::Sync();
    }
    mTableModel->reloadRow(mTableModel->rowOfEntity(entity), 0);
}

void MainFileManagerView::rightMouseDown(const QPoint &pointInList)
{
    const QRect tableFrame(mFileTable->mapTo(this, QPoint(0, 0)), mFileTable->size());
    if (!tableFrame.contains(pointInList))
        return;
    const QPoint inRows = mFileTable->viewport()->mapFrom(this, pointInList);
    const int row = mFileTable->rowAt(inRows.y());
    const IndexSet selected = selectedRowIndexes();
    if (selected.isEmpty()) {
        if (row < 0)
            return;
        selectRowIndexes({ row });
    } else if (row >= 0 && !selected.contains(row)) {
        selectRowIndexes({ row });
    }
    m_contextMenu = tableViewMenu();
    m_contextMenu->popMenuToMouseLocation();
}

std::shared_ptr<QZMenu> MainFileManagerView::tableViewMenu()
{
    auto menu = QZMenu::NewMenu();
    menu->setRadius(8);
    menu->setBackgroundColor(kMenuBackground);
    menu->setXOffsetBetweenIconTitle(10);
    menu->setRowHeight(32);
    const qsizetype count = selectedRowIndexes().size();
    const auto add
        = [&](const QString &textId, bool enabled, void (MainFileManagerView::*action)()) {
              auto item = QZMenuItem::NewMenuItem();
              item->setTitle(CommLang::GetAppLang(textId));
              item->setItemIdentifier(textId);
              item->setTitleColor(kMenuTitle);
              item->setTitleHoverColor(kMenuTitleHover);
              item->setTarget(this);
              item->setEnabled(enabled);
              item->setAction([this, action](QZMenuItem *) { (this->*action)(); });
              menu->addItem(item);
          };
    add(QStringLiteral("View"), count < 2, &MainFileManagerView::menuItemActionForView);
    add(QStringLiteral("Share"), count < 2, &MainFileManagerView::menuItemActionForShare);
    {
        const auto share = menu->items().constLast();
        share->setIcon(QZImage::named(QStringLiteral("uploadFolder")));
        share->setHoverIcon(QZImage::named(QStringLiteral("uploadFolderHover")));
        if (m_isRecordFilesShow) {
            // on the Record tab the services are its sub-menu
            share->setAction(nullptr);
            share->setSubMenu(shareMenu());
            share->setIndicatorImage(QZImage::named(QStringLiteral("selectArrowRight-normal")));
            share->setIndicatorHoverImage(QZImage::named(QStringLiteral("selectArrowRight-hover")));
        }
    }
    auto separator = QZMenuSeparatorItem::SeparatorItem();
    separator->setLineWidth(1);
    menu->addItem(separator);
    const bool everyRowSelected = count > 0 && count == mTableModel->rowCount();
    if (everyRowSelected)
        add(QStringLiteral("DeselectAll"), true,
            &MainFileManagerView::menuItemActionForDeselectAll);
    else
        add(QStringLiteral("SelectAll"), true, &MainFileManagerView::menuItemActionForSelectAll);
    add(QStringLiteral("Delete"), true, &MainFileManagerView::menuItemActionForDelete);
    add(QStringLiteral("Rename"), count < 2, &MainFileManagerView::menuItemActionForRename);
    add(QStringLiteral("OpenFolder"), true, &MainFileManagerView::menuItemActionForOpenFolder);
    return menu;
}
