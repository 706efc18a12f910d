#pragma once

#include "libs/QZFileManager/QZFileEntity.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class MainFileManagerHeaderKnob;
class MainFileManagerScrollView;
class QZFileManagerTableModel;
class QZFileManagerTableRowView;
class QZFileManagerTableView;
class QZHoverButton;
class QZHoverButton2;
class QZLangBinding;
class QZMenu;
class QZRenameWindow;
class QZScroller;
class QZSubWindow;
class QVariantAnimation;

// The list of what the user recorded, in the main window below the recording panel: a Record
// tab (recordings) and a Screenshot tab (stills), each a table of name, duration and size above
// the View, Edit, Upload, Delete and Open-folder buttons. The recording panel owns it, adds it
// while it is open and tells it when it opens and closes. The entries are the file-list
// library's own shared objects, read through AppSettings. Lives on the main thread.
class MainFileManagerView : public QWidget
{
public:
    using FileEntityArray = QList<std::shared_ptr<QZFileEntity>>;

    // Row indexes of the Record tab, ascending, each once.
    using IndexSet = QList<int>;

    // One table cell as the table draws it.
    struct FileCell
    {
        QString text;
        QString imageName; // empty: no image
        QColor textColor;
    };

    // Column identifiers.
    static const QString kColumnFileName; // "File Name"
    static const QString kColumnFileDuration; // "File Duration"
    static const QString kColumnFileSize; // "File Size"

    // A new list, not yet set up (customInit); nullptr without a desktop application.
    static MainFileManagerView *LoadFromNib(QWidget *parent = nullptr);

    explicit MainFileManagerView(QWidget *parent = nullptr);
    ~MainFileManagerView() override;

    // --- called by the recording panel, in this order
    // Once, after loading: styles the table, registers the observers, starts on the Record tab.
    void customInit();
    bool isOpen() const { return m_isOpen; }
    // The panel starts to open the list: tab, header, records and buttons brought up to date.
    void viewWillOpen();
    void viewDidOpen();
    void viewDidClose();
    // Shows the Record tab and, 0.25 s later, selects exactly these rows (row 0: the newest).
    void selectRecordFileListIndexSet(const IndexSet &rows);
    // The one-time tip over the list's window; returns when the user has clicked it away.
    void showOpenRecordFileTips();

    // The Edit button's action belongs to the list's owner; without one the button is hidden.
    using EditAction = std::function<void(const std::shared_ptr<QZFileEntity> &entity)>;
    void setEditAction(EditAction action);

    // --- tabs and data
    bool isRecordFilesShow() const { return m_isRecordFilesShow; }
    void actionForChangeFileTab(QZHoverButton *tab);
    void showRecordFileList();
    void showScreenshotFileList();
    FileEntityArray CurrentFileArray() const;
    void LoadRecordFileData();
    void LoadScreenshotData();
    void customHeader();
    void customFileListTable();
    void addNotification();

    // --- the table's data source and delegate
    int numberOfRowsInTableView() const;
    int tableView_heightOfRow(int row) const;
    // nullopt for a column identifier that is none of the three.
    std::optional<FileCell> tableView_viewForTableColumn_row(const QString &column, int row) const;
    // The row's look: selected when the table selects it or, on the Record tab, when the kept
    // record selection holds it.
    std::unique_ptr<QZFileManagerTableRowView> tableView_rowViewForRow(int row) const;
    void tableViewSelectionDidChange();

    // --- file actions
    void actionForViewFile();
    void tableDoubleActionForViewFile();
    // A selection with an entry being mixed with the microphone sound is not deleted: an alert
    // says why. One whose mix begins while the delete is confirmed keeps that entry alone.
    void actionForDeleteFiles();
    void tableviewForDeleteSelectedFiles();
    void actionForOpenFolder();
    void menuItemActionForOpenFolder();
    void menuItemActionForView();
    void menuItemActionForDelete();
    void menuItemActionForSelectAll();
    void menuItemActionForDeselectAll();
    void menuItemActionForRename();
    void menuItemActionForEdit();
    void renameSheetWindowClose(QZRenameWindow *sheet);
    // A right click at a point of the list: picks the row as the menu needs and pops the menu.
    void rightMouseDown(const QPoint &pointInList);
    std::shared_ptr<QZMenu> tableViewMenu();
    // The menu the last right click popped; nullptr before.
    std::shared_ptr<QZMenu> contextMenu() const { return m_contextMenu; }

    // --- sharing
    // The Upload button: the share menu at the sender on the Record tab, the image service's
    // form on the Screenshot tab.
    void actionForShowShareMenu(QWidget *sender);
    void menuItemActionForShare();
    // The services for the interface language, built anew each time.
    std::shared_ptr<QZMenu> shareMenu();
    // The menu the Upload button popped last; nullptr before.
    std::shared_ptr<QZMenu> shownShareMenu() const { return m_shareMenu; }
    void menuItemActionForShareToVistaro();
    void menuItemActionForShareToYouTube();
    void menuItemActionForShareToFTP();
    void menuItemActionForShareToYouKu();
    void menuItemActionForShareToVimeo();
    void menuItemActionForShareToGoogleDrive();
    void menuItemActionForShareToDropbox();
    void uploadImageToSnapveil();
    // The page a share-menu item opens in the browser ("youKu", "vimeo", "googleDrive",
    // "dropbox"); empty for the others.
    static QString shareServicePage(const QString &service);

    // --- what the table shows and selects (ascending rows)
    IndexSet selectedRowIndexes() const;
    // Replaces the table's selection.
    void selectRowIndexes(const IndexSet &rows);
    // The entry row n of the table shows; nullptr past the last row.
    std::shared_ptr<QZFileEntity> entityAtRow(int row) const;
    IndexSet keptRecordSelection() const { return m_recordTableSelectIndexSet; }

    QWidget *headerView() const;
    QZHoverButton *btnHeaderRecording() const;
    QZHoverButton *btnHeaderScreenshot() const;
    QZFileManagerTableView *fileTable() const { return mFileTable; }
    QZScroller *fileTableVScroller() const { return mFileTableVScroller; }
    QZHoverButton2 *btnView() const { return mBtnView; }
    QZHoverButton2 *btnEdit() const { return mBtnEdit; }
    QZHoverButton2 *btnUpload() const { return mBtnUpload; }
    QZHoverButton2 *btnDelete() const { return mBtnDelete; }
    QZHoverButton2 *btnOpenFolder() const { return mBtnOpenFolder; }
    // Whether deleted rows are still fading out of the table.
    bool isFadingRows() const { return !m_fadingEntities.isEmpty(); }
    // The rename sheet while it is open.
    QZRenameWindow *renameSheet() const;
    // The one-time tip's window while it is up.
    QWidget *tipsWindow() const { return m_tipsWindow.data(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool selectionHasMixingEntry() const;
    void showMixingRefusal();
    // Whether the selection is being mixed, after telling the person to share it later.
    bool refusedWhileMixing();
    void layoutContent();
    void customHeaderGeometry();
    void setButton_enabled(QZHoverButton2 *button, bool enabled);
    void reloadTable();
    void notificationFileEntityStateDidChange();
    void notificationFileEntityProgressDidChange();
    void notificationQZFileManagerFileDidChange();
    void notificationLangDidChange();
    std::shared_ptr<QZFileEntity> selectedEntity() const;
    // An alert naming where the file or folder is, when no program could show it.
    void alertCannotOpen(const QString &messageTextId, const QString &path);
    // Fades the rows of these entries out and then takes them out of the table.
    void fadeOutRowsOfEntities(const FileEntityArray &entities);
    void finishFadingRows();
    // Places a share window in the middle of the key window's screen, above the list's window.
    void showShareWindow(QZSubWindow *shareWindow);

    MainFileManagerHeaderKnob *mHeaderView;
    QZHoverButton *mBtnHeaderRecording;
    QZHoverButton *mBtnHeaderScreenshot;
    MainFileManagerScrollView *mScrollView;
    QZFileManagerTableView *mFileTable;
    QZFileManagerTableModel *mTableModel;
    QZScroller *mFileTableVScroller;
    QZHoverButton2 *mBtnView;
    QZHoverButton2 *mBtnEdit;
    QZHoverButton2 *mBtnUpload;
    QZHoverButton2 *mBtnDelete;
    QZHoverButton2 *mBtnOpenFolder;
    QZLangBinding *m_texts;

    FileEntityArray mRecordFileArray;
    FileEntityArray mScreenshotFileArray;
    IndexSet m_recordTableSelectIndexSet;
    bool m_isOpen = false;
    bool m_isRecordFilesShow = true;
    bool m_customInitDone = false;
    // The kept record selection is drawn until the table has selected it.
    bool m_keptSelectionPending = false;
    QPointer<QWidget> m_tipsWindow;
    // Rows of deleted entries while they fade out, and the animation that fades them.
    FileEntityArray m_fadingEntities;
    qreal m_fadeAlpha = 1;
    QPointer<QVariantAnimation> m_fadeAnimation;
    std::shared_ptr<QZMenu> m_contextMenu;
    std::shared_ptr<QZMenu> m_shareMenu;
    EditAction m_editAction;
    std::unique_ptr<QZRenameWindow> m_renameSheet;
};
