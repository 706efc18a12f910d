#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QGridLayout;
class QLabel;
class QZHoverButton;

// The base of the share forms: the file to upload, the callback the share manager gives it, a
// line that tells the person what to put right, and the Upload and Cancel actions. A form
// checks what would make the upload fail before it starts (the file gone, a second upload of a
// file still being sent, a service without an address, a field the upload needs) and then stays
// open with its message. Lives on the main thread.
class QZShareView : public QWidget
{
public:
    // Called with true by Upload; the manager's callbacks do nothing with false.
    using UploaderCreateBlock = std::function<void(bool create)>;

    explicit QZShareView(QWidget *parent = nullptr);
    ~QZShareView() override;

    virtual void setUploadFilePath(const QString &path) { m_uploadFilePath = path; }
    QString uploadFilePath() const { return m_uploadFilePath; }
    void setUploaderCreateBlock(UploaderCreateBlock block) { m_block = std::move(block); }
    UploaderCreateBlock uploaderCreateBlock() const { return m_block; }

    // Checks the form; with nothing to put right closes the window and calls the callback.
    void actionForUpload();
    void actionForCancel();

    // What the form asks the person to put right; empty while nothing.
    QString messageText() const;

    // The checks every form makes, by the file it sends: the text to show, or empty.
    static QString problemWithFile(const QString &path);

protected:
    // The file the form sends (the image form keeps its own).
    virtual QString fileToSend() const { return m_uploadFilePath; }
    // The form's own checks, after the file's: the text to show, or empty.
    virtual QString problemBeforeUpload() const { return QString(); }

    void showMessage(const QString &text);
    // The message line, for the form's layout.
    QLabel *messageLabel() const { return m_messageLabel; }
    // The layout of the forms with a grid of fields: the grid, the message that wraps within
    // the grid's width, and Cancel and Upload at the bottom right, styled and wired.
    void layOutGridForm(QGridLayout *grid, QZHoverButton *upload, QZHoverButton *cancel);

private:
    void closeFormWindow(int code);

    QString m_uploadFilePath;
    UploaderCreateBlock m_block;
    QLabel *m_messageLabel;
};
