/*
 * Builds the share form for one image and lets callers read back what was entered. The path given
 * to setUploadImageFilePath supplies both the preview and, through fileToSend, the file that is
 * sent. The check box alone holds the public state: isPublick reads it, and
 * actionForCheckPublicState flips it and then shows or hides the password row to match. The Upload
 * button runs the base class's actionForUpload, and problemBeforeUpload adds this form's own check
 * to it.
 */
#include "share/QZSnapveilView.h"

#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "libs/QZCustomUI/QZTextView.h"
#include "share/QZShareFormStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr QMargins kMargins(24, 18, 24, 18);
constexpr QSize kPreviewSize(360, 200);
constexpr int kDescriptionHeight = 72;
// The image service's address; empty (the default) means it is not set up.
const char *const kImageServiceKey = "commonUtils.server.imageUpload";

// Puts inside into a bordered view and returns that view. The margin of 2 keeps the widget clear
// of the line of 1, and the reparenting makes the frame, and through it parent, the owner of a
// widget created without one.
QZColorView *framed(QWidget *parent, QWidget *inside)
{
    auto *back = new QZColorView(parent);
    back->setBorderColor(QZDarkStyle::grey(102));
    back->setBorderLineWidth(1);
    auto *inner = new QHBoxLayout(back);
    inner->setContentsMargins(2, 2, 2, 2);
    inside->setParent(back);
    inner->addWidget(inside);
    return back;
}

} // namespace

QZSnapveilView *QZSnapveilView::LoadFromNib()
{
    // A QWidget cannot be built without a QApplication, so a process with only a core application
    // gets nullptr here instead of an abort.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new QZSnapveilView;
}

QZSnapveilView::QZSnapveilView()
    : mUploadImageView(new QLabel)
    , mUploadImageBackView(framed(this, mUploadImageView))
    , mDescribtionText(new QZTextView)
    , mCbtnPublic(new QZCheckHoverButton(this))
    , mPasswordBackView(nullptr)
    , mPasswordText(new QZTextField)
    , mBtnUpload(new QZHoverButton(this))
{
    mUploadImageView->setMinimumSize(kPreviewSize);
    mUploadImageView->setAlignment(Qt::AlignCenter);
    auto *descriptionBack = framed(this, mDescribtionText);
    mDescribtionText->setTextColor(Qt::white);
    mDescribtionText->setBackgroundColor(QZDarkStyle::grey(34));
    mDescribtionText->setPlaceholderText(CommLang::GetAppLang(QStringLiteral("Description")));
    mDescribtionText->setMinimumHeight(kDescriptionHeight);
    // Framed here and not in the initialiser list, because mPasswordBackView is declared before
    // mPasswordText and would be initialised while that pointer has no value yet.
    mPasswordBackView = framed(this, mPasswordText);
    mPasswordText->setTextColor(Qt::white);
    mPasswordText->setBackgroundColor(QZDarkStyle::grey(34));
    mPasswordText->setPlaceholderText(CommLang::GetAppLang(QStringLiteral("OptionalPassword")));
    mPasswordText->setPlaceholderTextColor(Qt::lightGray);
    mPasswordText->setEchoMode(QLineEdit::Password);
    // Hidden to agree with the ticked state set below; the two must start out matching, since only
    // a click brings them together again.
    mPasswordBackView->hide();

    mCbtnPublic->setTitle(CommLang::GetAppLang(QStringLiteral("Public")));
    mCbtnPublic->setTitleColor(QZDarkStyle::grey(102));
    mCbtnPublic->setImage(QZImage::named(QStringLiteral("check-normal")));
    mCbtnPublic->setHoverImage(QZImage::named(QStringLiteral("check-hover")));
    mCbtnPublic->setDownImage(QZImage::named(QStringLiteral("check-down")));
    mCbtnPublic->setCheckedImage(QZImage::named(QStringLiteral("check-down")));
    mCbtnPublic->setState(1);
    connect(mCbtnPublic, &QAbstractButton::clicked, this, [this] { actionForCheckPublicState(); });

    mBtnUpload->setTitle(CommLang::GetAppLang(QStringLiteral("Upload")));
    mBtnUpload->setTitleColor(Qt::white);
    mBtnUpload->setBackgroundColor(QZDarkStyle::grey(102));
    mBtnUpload->setBackgroundHoverColor(QZDarkStyle::accent());
    mBtnUpload->setBackgroundDownColor(QZDarkStyle::accentPressed());
    mBtnUpload->setLeastSize(QZShareFormStyle::buttonSize());
    connect(mBtnUpload, &QAbstractButton::clicked, this, [this] { actionForUpload(); });

    auto *options = new QHBoxLayout;
    options->setSpacing(12);
    options->addWidget(mCbtnPublic);
    options->addWidget(mPasswordBackView, 1);
    // While the password row is hidden this spacer takes the spare width and keeps the check box
    // at the left; once the row shows, its stretch of 1 wins that width.
    options->addStretch(0);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(mBtnUpload);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargins);
    column->setSpacing(10);
    column->addWidget(mUploadImageBackView);
    column->addWidget(descriptionBack);
    column->addLayout(options);
    column->addWidget(messageLabel());
    column->addStretch(1);
    column->addLayout(buttons);
    messageLabel()->setMaximumWidth(kPreviewSize.width());
    // the password row appears later: room for it from the start
    mPasswordBackView->setMinimumWidth(160);
    resize(sizeHint());
}

void QZSnapveilView::setUploadImageFilePath(const QString &path)
{
    m_imagePath = path;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The size is asked for before decoding so that the reader can deliver an image already scaled
    // to the preview: 1920 x 1080 becomes 355 x 200. When the size is not known beforehand, the
    // image is read unscaled.
    const QSize size = reader.size();
    if (size.isValid())
        reader.setScaledSize(size.scaled(kPreviewSize, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    // A failed read sets an empty pixmap, which clears the preview of an earlier path and makes
    // hasPreview false.
    mUploadImageView->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

bool QZSnapveilView::hasPreview() const
{
    return !mUploadImageView->pixmap().isNull();
}

bool QZSnapveilView::isPublick() const
{
    return mCbtnPublic->state() != 0;
}

QString QZSnapveilView::direction() const
{
    return mDescribtionText->string();
}

QString QZSnapveilView::password() const
{
    return mPasswordText->text();
}

void QZSnapveilView::actionForCheckPublicState()
{
    // The state changes first, because the next line reads it again through isPublick to decide
    // whether the row shows.
    mCbtnPublic->setState(isPublick() ? 0 : 1);
    mPasswordBackView->setVisible(!isPublick());
}

QString QZSnapveilView::problemBeforeUpload() const
{
    if (CommUtils::serverAddressForKey(QLatin1String(kImageServiceKey), QString()).isEmpty())
        return CommLang::GetAppLang(QStringLiteral("ShareServiceNotSetUp"));
    return QString();
}
