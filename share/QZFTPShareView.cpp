/*
 * Builds the FTP form and turns its text fields into upload values. The constructor lays out five
 * rows through addRow, then hands the grid and both buttons to the base class, which wires the
 * clicks. On Upload, the base class calls problemBeforeUpload first, and the meta getters are read
 * only after that check has passed. The getters read the fields live, so they give what the user
 * typed last.
 */
#include "share/QZFTPShareView.h"

#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZNumberFormatter.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "share/QZShareFormStyle.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include <limits>

namespace {

// Wide enough for a host name of about 40 characters at the system font.
constexpr int kFieldLeastWidth = 280;
constexpr int kFieldHeight = 28;

} // namespace

QZFTPShareView *QZFTPShareView::LoadFromNib()
{
    // Creating a widget without a QApplication aborts the process, so a missing or console-only
    // application object gives nullptr here.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new QZFTPShareView;
}

QZFTPShareView::QZFTPShareView()
    : mBtnOK(new QZHoverButton(this))
    , mBtnCancel(new QZHoverButton(this))
{
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    mTextHostName = addRow(grid, 0, QStringLiteral("FtpHostName"));
    mTextPort = addRow(grid, 1, QStringLiteral("FtpPort"));
    mTextUserName = addRow(grid, 2, QStringLiteral("FtpUserName"));
    mTextPassword = addRow(grid, 3, QStringLiteral("Password"));
    mTextDirectory = addRow(grid, 4, QStringLiteral("FtpRemoteDir"));
    mTextPort->setText(QStringLiteral("21"));
    mTextPort->setFormatter(new QZNumberFormatter(mTextPort));
    mTextPassword->setEchoMode(QLineEdit::Password);
    mTextPassword->setInputMethodHints(
        Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);

    // Comes after the rows, because the base class limits the message width by the grid's size
    // hint, which depends on the fields already in it.
    layOutGridForm(grid, mBtnOK, mBtnCancel);
    resize(sizeHint());
}

QZTextField *QZFTPShareView::addRow(QGridLayout *grid, int row, const QString &textId)
{
    grid->addWidget(QZShareFormStyle::label(this, CommLang::GetAppLang(textId)), row, 0,
        Qt::AlignRight | Qt::AlignVCenter);
    // The coloured box draws the border and rounded corners; the field sits inside it with a 6
    // pixel inset at the sides and the same fill, so the two look like one control.
    auto *back = new QZColorView(this);
    back->setBackgroundColor(QColor(34, 34, 34));
    back->setRadius(4);
    back->setBorderColor(QColor(65, 65, 65));
    back->setBorderLineWidth(1);
    back->setMinimumSize(kFieldLeastWidth, kFieldHeight);
    auto *field = new QZTextField(back);
    field->setTextColor(Qt::white);
    field->setBackgroundColor(QColor(34, 34, 34));
    auto *inner = new QHBoxLayout(back);
    inner->setContentsMargins(6, 0, 6, 0);
    inner->addWidget(field);
    grid->addWidget(back, row, 1);
    return field;
}

// Scans by hand, since Qt's own conversion rejects trailing text. For " 21x" it skips the blank,
// takes "21", stops at "x" and returns 21; "x21" has no digit at the start and gives 0.
int QZFTPShareView::leadingInteger(const QString &text)
{
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    const qsizetype start = at;
    if (at < text.size() && (text.at(at) == QLatin1Char('-') || text.at(at) == QLatin1Char('+')))
        ++at;
    const qsizetype digits = at;
    while (at < text.size() && text.at(at) >= QLatin1Char('0') && text.at(at) <= QLatin1Char('9'))
        ++at;
    // A sign alone, such as "-", also ends here because no digit follows it.
    if (at == digits)
        return 0;
    bool ok = false;
    const qint64 value = text.mid(start, at - start).toLongLong(&ok);
    // The 64-bit parse lets 2147483648 be seen as too large for an int instead of wrapping; ok is
    // false when even 64 bits are too few.
    if (!ok || value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return 0;
    return int(value);
}

QString QZFTPShareView::metaHostName() const
{
    return mTextHostName->text();
}

int QZFTPShareView::metaPort() const
{
    return leadingInteger(mTextPort->text());
}

QString QZFTPShareView::metaUserName() const
{
    return mTextUserName->text();
}

QString QZFTPShareView::metaPassword() const
{
    return mTextPassword->text();
}

QString QZFTPShareView::metaRemoteDirectory() const
{
    return mTextDirectory->text();
}

QString QZFTPShareView::problemBeforeUpload() const
{
    if (metaHostName().trimmed().isEmpty())
        return CommLang::GetAppLang(QStringLiteral("FtpHostMissing"));
    // the whole text must be the number: "21x" would quietly become 21
    const QString port = mTextPort->text().trimmed();
    bool isNumber = false;
    // A failed conversion, including an empty text, leaves isNumber false; 0 and 65536 convert but
    // fall outside the range.
    const int value = port.toInt(&isNumber);
    if (!isNumber || value < 1 || value > 65535)
        return CommLang::GetAppLang(QStringLiteral("FtpPortInvalid"));
    return QString();
}
