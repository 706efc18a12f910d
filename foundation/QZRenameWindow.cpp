/*
 * Shows a small name-entry sheet over a window and reports how it ended. A caller fills the field
 * with setFileEntity or setFileName and then calls beginSheetForWindow, which stores the handler,
 * places the sheet and holds back the owner's input. The buttons, Return and Escape lead to
 * actionForOK or actionForCancel; both set m_isCanceled, call endSheet to release the owner and
 * run the handler, and then close the window. The handler therefore reads its result from a sheet
 * that has not been closed yet.
 */
#include "foundation/QZRenameWindow.h"

#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZInputBlocker.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "libs/QZFileManager/QZFileEntity.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

namespace {

// The least size of the sheet and its parts; a longer title makes them wider.
constexpr QSize kSheetSize(360, 150);
// Across, 20 + 320 + 20 gives the 360 of kSheetSize. Down, 14 + 24 + 12 + 32 + 30 + 16 makes 128,
// and the stretch above the buttons takes the other 22 of the 150.
constexpr QMargins kSheetMargins(20, 14, 20, 16);
constexpr int kTitleHeight = 24;
constexpr int kTitleFieldGap = 12;
constexpr QSize kFieldBoxSize(320, 32);
constexpr QSize kButtonSize(90, 30);
constexpr int kButtonMargin = 20;
constexpr int kButtonGap = 12;
// Sheets hang from the top of their window, just below its title area.
constexpr int kSheetTopInset = 40;

} // namespace

std::unique_ptr<QZRenameWindow> QZRenameWindow::loadForNib()
{
    // Creating a widget without a QApplication would abort the program, so the check comes first.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return std::make_unique<QZRenameWindow>();
}

// The parts are children of the back view, which is a child of the sheet, so Qt deletes them with
// it and the raw pointers need no cleanup.
QZRenameWindow::QZRenameWindow()
    : m_backView(new QZColorView(this))
    , m_titleLabel(new QLabel(m_backView))
    , m_renameTextField(new QZTextField(m_backView))
    , m_btnOK(new QZHoverButton(m_backView))
    , m_btnCancel(new QZHoverButton(m_backView))
    , m_texts(new QZLangBinding(this))
{
    setCornerRadius(12);
    m_backView->setBackgroundColor(QColor(34, 34, 34));
    m_backView->setRadius(12);

    m_titleLabel->setMinimumHeight(kTitleHeight);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPixelSize(14);
    m_titleLabel->setFont(titleFont);
    QPalette titlePalette = m_titleLabel->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    m_titleLabel->setPalette(titlePalette);
    m_texts->bind(QStringLiteral("title"), QStringLiteral("Rename"),
        [this](const QString &text) { m_titleLabel->setText(text); });

    auto *fieldBox = new QZColorView(m_backView);
    fieldBox->setMinimumSize(kFieldBoxSize);
    fieldBox->setBackgroundColor(QColor(50, 51, 52));
    fieldBox->setRadius(4);
    // The field moves from the back view into the coloured box, whose side margins of 8 keep the
    // text away from its edges.
    m_renameTextField->setParent(fieldBox);
    auto *fieldRow = new QHBoxLayout(fieldBox);
    fieldRow->setContentsMargins(8, 0, 8, 0);
    fieldRow->addWidget(m_renameTextField);
    QFont fieldFont = m_renameTextField->font();
    fieldFont.setPixelSize(13);
    m_renameTextField->setFont(fieldFont);
    // The filter gets the field's key presses before the field does, so Tab can be caught before
    // Qt moves the focus.
    m_renameTextField->installEventFilter(this);
    m_renameTextField->selectAll();

    m_btnOK->setLeastSize(kButtonSize);
    m_btnCancel->setLeastSize(kButtonSize);
    auto *buttons = new QHBoxLayout;
    // The column already leaves 20 on the right, so only the difference is added here: 20 - 20 =
    // 0.
    buttons->setContentsMargins(0, 0, kButtonMargin - kSheetMargins.right(), 0);
    buttons->setSpacing(kButtonGap);
    buttons->addStretch(1);
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    auto *column = new QVBoxLayout(m_backView);
    column->setContentsMargins(kSheetMargins);
    column->setSpacing(0);
    column->addWidget(m_titleLabel);
    column->addSpacing(kTitleFieldGap);
    column->addWidget(fieldBox);
    column->addStretch(1);
    column->addLayout(buttons);
    // the sheet is its back view's size: the view's texts decide it
    auto *whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->addWidget(m_backView);
    resize(whole->sizeHint().expandedTo(kSheetSize));
    m_btnOK->setTitleColor(Qt::white);
    m_btnOK->setBackgroundColor(QColor(64, 64, 64));
    m_btnOK->setBackgroundHoverColor(QZDarkStyle::accent());
    m_btnOK->setBackgroundDownColor(QZDarkStyle::accentPressed());
    m_btnOK->setRadius(4);
    m_btnCancel->setTitleColor(Qt::white);
    m_btnCancel->setBorderEnable(true);
    m_btnCancel->setBorderLineWith(1);
    m_btnCancel->setRadius(4);
    m_btnCancel->setBorderColor(QColor(65, 65, 65));
    m_btnCancel->setBorderHoverColor(QZDarkStyle::accent());
    m_btnCancel->setBorderDownColor(QZDarkStyle::accentPressed());
    m_btnCancel->setBackgroundColor(QColor(34, 34, 34));
    m_btnCancel->setBackgroundHoverColor(QZDarkStyle::accent());
    m_btnCancel->setBackgroundDownColor(QZDarkStyle::accentPressed());
    m_texts->bind(QStringLiteral("ok"), QStringLiteral("OK"),
        [this](const QString &text) { m_btnOK->setTitle(text); });
    m_texts->bind(QStringLiteral("cancel"), QStringLiteral("Cancel"),
        [this](const QString &text) { m_btnCancel->setTitle(text); });

    connect(m_btnOK, &QAbstractButton::clicked, this, [this] { actionForOK(); });
    connect(m_btnCancel, &QAbstractButton::clicked, this, [this] { actionForCancel(); });
    connect(m_renameTextField, &QLineEdit::returnPressed, this, [this] { actionForOK(); });
    // Focus given to the sheet goes on to the field, so the user can type at once.
    setFocusProxy(m_renameTextField);
}

QZRenameWindow::~QZRenameWindow() = default;

// The title is copied once, so a later change to the entry does not reach the field. A null entry
// clears both the reference and the text.
void QZRenameWindow::setFileEntity(const std::shared_ptr<QZFileEntity> &entity)
{
    m_fileEntity = entity;
    setFileName(entity ? entity->fileTitle() : QString());
}

void QZRenameWindow::setFileName(const QString &name)
{
    m_renameTextField->setText(name);
    m_renameTextField->selectAll();
}

QString QZRenameWindow::newRenameString() const
{
    return m_renameTextField->text();
}

// Begin once for each end: a second call replaces the stored handler, and the first is then not
// called. The cancel flag is cleared so that a reused sheet does not carry over its last result.
// Without a parent the sheet still opens, but it is not positioned, attached to a window or
// blocking one.
void QZRenameWindow::beginSheetForWindow(QWidget *parent, EndHandler handler)
{
    m_endHandler = std::move(handler);
    m_isCanceled = false;
    m_sheetParent = parent ? parent->window() : nullptr;
    if (QWidget *owner = m_sheetParent.data()) {
        const QRect frame = owner->geometry();
        // Centres the sheet across its owner: an owner at x = 100 that is 1000 wide and a sheet of
        // 360 give 100 + 640 / 2 = 420. The top edge lies 40 below the owner's.
        move(frame.x() + (frame.width() - width()) / 2, frame.y() + kSheetTopInset);
        QZWindowLevelRegistry::shared().addChildWindow(owner, this);
        // The test matches the owner alone. It holds a QPointer, which turns null if the owner is
        // destroyed, where a plain pointer would dangle.
        m_parentBlocker = std::make_unique<QZInputBlocker>(
            [owner = QPointer<QWidget>(owner)](const QWidget *window) { return window == owner; });
    }
    makeKeyAndOrderFront();
    m_renameTextField->setFocus();
}

void QZRenameWindow::endSheet(int code)
{
    // The owner is released and detached before the handler runs, so the handler can already use
    // it, for instance to open another dialog. If the owner was destroyed meanwhile, m_sheetParent
    // is null and the detaching is skipped.
    m_parentBlocker.reset();
    if (m_sheetParent)
        QZWindowLevelRegistry::shared().removeChildWindow(m_sheetParent.data(), this);
    // the handler runs once, even when it ends the sheet again
    const EndHandler handler = std::exchange(m_endHandler, nullptr);
    // The handler must leave the sheet alive, because the calling action still closes it
    // afterwards.
    if (handler)
        handler(this, code);
}

void QZRenameWindow::actionForOK()
{
    m_isCanceled = false;
    endSheet(1);
    close();
}

void QZRenameWindow::actionForCancel()
{
    // Set before endSheet, since the handler reads the flag during that call.
    m_isCanceled = true;
    endSheet(0);
    close();
}

void QZRenameWindow::cancelOperation()
{
    actionForCancel();
}

void QZRenameWindow::keyPressEvent(QKeyEvent *event)
{
    // Qt passes a key that the focused field ignores up to its parents, which is how Escape gets
    // here while the user is typing.
    if (event->key() == Qt::Key_Escape) {
        cancelOperation();
        return;
    }
    QZCustomWindow::keyPressEvent(event);
}

void QZRenameWindow::showEvent(QShowEvent *event)
{
    // Selects again at each showing, so the first key typed replaces the whole name.
    m_renameTextField->selectAll();
    QZCustomWindow::showEvent(event);
}

bool QZRenameWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_renameTextField && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Qt reports Shift+Tab as Backtab, so both directions are caught. Returning true below
        // ends the event, and the field does not see it.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            // Tab stays in the field and selects the whole name
            m_renameTextField->selectAll();
            return true;
        }
    }
    return QZCustomWindow::eventFilter(watched, event);
}
