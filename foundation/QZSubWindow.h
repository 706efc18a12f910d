#pragma once

#include "libs/QZCustomUI/QZCustomWindow.h"

#include <QPixmap>
#include <QPointer>

#include <functional>
#include <memory>

class QZLangBinding;
class QZSubWindowContentView;
class QZSubWindowHeaderBar;
struct Notification;

// The frameless, dark, movable window that hosts every dialog, alert and share form: a header
// bar (close button, title icon, title) above a content area holding one document view. Shown
// by its owner with the modal pattern (QZDialogPresenter).
//
// Levels: the window starts at its normal level (kNormalWindowLevel); a level set later below
// the highest one assigned so far is ignored, so nobody pushes a shown dialog under the level it
// was raised to. While a modal run is up and the window is shown, the application resigning
// active drops it to its normal level (it stops floating above other applications) and a tenth
// of a second later orders it just above the main window; the application becoming active
// again restores the assigned level.
//
// Lives on the main thread.
class QZSubWindow : public QZCustomWindow
{
public:
    // wasModal: a modal run was up and was stopped; returnCode: the code it was stopped with.
    using CloseBlock = std::function<void(bool wasModal, int returnCode)>;

    static const QString kNotificationApplicationActivateStateDidChange;
    static const QString kApplicationActivateStateKey;

    // A new, hidden sub-window; nullptr without a desktop application.
    static std::unique_ptr<QZSubWindow> LoadFromNib();

    QZSubWindow();
    ~QZSubWindow() override;

    bool canBecomeKeyWindow() const override { return true; }
    bool canBecomeMainWindow() const override { return false; }

    void setHasTitleBar(bool hasTitleBar);
    void setTitleIcon(const QPixmap &icon);
    QPixmap titleIcon() const;
    // Shown as given.
    void setTitleValue(const QString &title);
    QString titleValue() const;

    // The window takes the view's width and its height plus the header's, keeping its position;
    // the view goes to the top left of the content area (the window takes it).
    void addDocumentView(QWidget *view);
    QWidget *documentView() const { return m_documentView.data(); }

    void setWindowCloseBlock(CloseBlock block) { m_closeBlock = std::move(block); }

    // The close button's action: stops this window's modal run with 0 when it is up, closes the
    // window and calls the close block with whether it stopped a run.
    void actionForCloseWindow();
    // Calls the close block, when one is set.
    void closeWithModel_returnCode(bool wasModal, int returnCode);

    void setLevel(qint64 level) override;
    qint64 normalLevel() const { return m_normalLevel; }
    qint64 assignedLevel() const { return m_assignedLevel; }

    void notificationApplicationActivateStateDidChange(const Notification &notification);

    QZSubWindowHeaderBar *headerBar() const { return mHeaderBar; }
    QZSubWindowContentView *contentView() const { return mContentView; }
    // Texts of the window that follow the interface language (a factory binds the title here).
    QZLangBinding *texts() const { return m_texts; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QZSubWindowHeaderBar *mHeaderBar;
    QZSubWindowContentView *mContentView;
    QZLangBinding *m_texts;
    QPointer<QWidget> m_documentView;
    CloseBlock m_closeBlock;
    qint64 m_normalLevel;
    qint64 m_assignedLevel;
};
