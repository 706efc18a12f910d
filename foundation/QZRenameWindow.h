#pragma once

#include "libs/QZCustomUI/QZCustomWindow.h"

#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QZColorView;
class QZFileEntity;
class QZHoverButton;
class QZInputBlocker;
class QZLangBinding;
class QZTextField;

// The small sheet in which the user types a new name (a recording's or screenshot's title, a
// scheduled task's name). The caller puts the current name in, begins the sheet on its window
// and, in its end handler, reads isCanceled and newRenameString; the sheet itself renames
// nothing and checks nothing. Return ends it like OK (code 1), Escape like Cancel (code 0); Tab
// selects the whole name instead of leaving the field. The file entry is held weakly: an entry
// removed from its list while the sheet is open is not kept alive, and fileEntity then answers
// nullptr. Lives on the main thread.
class QZRenameWindow : public QZCustomWindow
{
public:
    using EndHandler = std::function<void(QZRenameWindow *sheet, int returnCode)>;

    // A new, hidden sheet; nullptr without a desktop application.
    static std::unique_ptr<QZRenameWindow> loadForNib();

    QZRenameWindow();
    ~QZRenameWindow() override;

    bool canBecomeKeyWindow() const override { return true; }
    bool canBecomeMainWindow() const override { return false; }

    // Keeps the entry without owning it and puts its title into the field.
    void setFileEntity(const std::shared_ptr<QZFileEntity> &entity);
    std::shared_ptr<QZFileEntity> fileEntity() const { return m_fileEntity.lock(); }
    // Puts the text into the field, selected.
    void setFileName(const QString &name);
    // What the field holds now.
    QString newRenameString() const;
    // YES after Cancel or Escape, NO after OK or Return (and before either).
    bool isCanceled() const { return m_isCanceled; }

    // Shows the sheet at the top of the parent's window, keeps it there while the parent moves
    // and holds back the parent's input until the sheet ends; the handler then runs once with
    // the code (1 OK, 0 Cancel) and the sheet closes.
    void beginSheetForWindow(QWidget *parent, EndHandler handler);

    void actionForOK();
    void actionForCancel();
    // The Escape key.
    void cancelOperation();

    QZColorView *backView() const { return m_backView; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QZTextField *renameTextField() const { return m_renameTextField; }
    QZHoverButton *btnOK() const { return m_btnOK; }
    QZHoverButton *btnCancel() const { return m_btnCancel; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void endSheet(int code);

    QZColorView *m_backView;
    QLabel *m_titleLabel;
    QZTextField *m_renameTextField;
    QZHoverButton *m_btnOK;
    QZHoverButton *m_btnCancel;
    QZLangBinding *m_texts;
    std::weak_ptr<QZFileEntity> m_fileEntity;
    bool m_isCanceled = false;
    QPointer<QWidget> m_sheetParent;
    EndHandler m_endHandler;
    std::unique_ptr<QZInputBlocker> m_parentBlocker;
};
