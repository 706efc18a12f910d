/*
 * Holds what the share forms have in common: the button row, the message line, and the path from a
 * click to an upload. Upload checks the file, then the form's own fields, and either shows the
 * problem or closes the window and runs the stored callback. Cancel closes the window without
 * running it.
 */
#include "share/QZShareView.h"

#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "share/QZShareFormStyle.h"
#include "share/QZShareManager.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

QZShareView::QZShareView(QWidget *parent)
    : QWidget(parent)
    , m_messageLabel(new QLabel(this))
{
    // a warm red, readable on the dark form
    QPalette palette = m_messageLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 120, 110));
    m_messageLabel->setPalette(palette);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->hide();
}

QZShareView::~QZShareView() = default;

QString QZShareView::messageText() const
{
    // Tests isHidden rather than isVisible, because a label in a window not yet shown is not
    // visible even when it has a message.
    return m_messageLabel->isHidden() ? QString() : m_messageLabel->text();
}

void QZShareView::layOutGridForm(QGridLayout *grid, QZHoverButton *upload, QZHoverButton *cancel)
{
    QZShareFormStyle::styleUploadButton(upload, CommLang::GetAppLang(QStringLiteral("Upload")));
    QZShareFormStyle::styleCancelButton(cancel, CommLang::GetAppLang(QStringLiteral("Cancel")));
    connect(upload, &QAbstractButton::clicked, this, [this] { actionForUpload(); });
    connect(cancel, &QAbstractButton::clicked, this, [this] { actionForCancel(); });
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(upload);
    // Installs the layout on the form itself, so a form should call this once, with its grid
    // already filled.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 24, 18);
    column->setSpacing(14);
    column->addLayout(grid);
    column->addWidget(messageLabel());
    column->addStretch(1);
    column->addLayout(buttons);
    // the message wraps within the fields' width rather than widening the form
    messageLabel()->setMaximumWidth(grid->sizeHint().width());
}

void QZShareView::showMessage(const QString &text)
{
    m_messageLabel->setText(text);
    // An empty text hides the label, so it takes no room in the column.
    m_messageLabel->setVisible(!text.isEmpty());
}

QString QZShareView::problemWithFile(const QString &path)
{
    const QFileInfo file(path);
    // A folder fails isFile, so it gets the same message as a missing file.
    if (path.isEmpty() || !file.isFile() || !file.isReadable())
        return CommLang::GetAppLang(QStringLiteral("ShareFileMissing"))
            .replace(QStringLiteral("[#FilePath#]"), QDir::toNativeSeparators(path));
    if (QZShareManager::isUploadingFile(path))
        return CommLang::GetAppLang(QStringLiteral("ShareFileUploading"));
    return QString();
}

void QZShareView::actionForUpload()
{
    // The file is checked first and its problem wins; the form's own check runs only when the file
    // is fine, so one message shows at a time.
    QString problem = problemWithFile(fileToSend());
    if (problem.isEmpty())
        problem = problemBeforeUpload();
    if (!problem.isEmpty()) {
        CommLog::I(QStringLiteral("[QZShareView::actionForUpload] not sent: %1").arg(problem));
        showMessage(problem);
        return;
    }
    showMessage(QString());
    // the callback outlives the window's close, which may take the form with it
    const UploaderCreateBlock block = m_block;
    // Closing comes before the callback, so the form's window is out of the way when the upload
    // opens its own. Nothing after this line touches a member.
    closeFormWindow(1);
    if (block)
        block(true);
}

void QZShareView::actionForCancel()
{
    closeFormWindow(0);
}

void QZShareView::closeFormWindow(int code)
{
    QWidget *form = window();
    // A form that is its own top-level widget has no window around it to close.
    if (form == this)
        return;
    // Ends the modal run only if it belongs to this window, so another window's run is not
    // stopped. The code is 1 for Upload and 0 for Cancel.
    if (QZModalSession::modalWindow() == form)
        QZModalSession::stopModalWithCode(code);
    form->close();
}
