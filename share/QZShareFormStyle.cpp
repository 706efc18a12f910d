/*
 * Gives the share forms one shared look by setting colours, corner radius and least sizes on
 * labels and buttons. The functions keep no state and connect no clicks, so the caller stays in
 * charge of what a button does.
 */
#include "share/QZShareFormStyle.h"

#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZImage.h"

#include <QLabel>

QLabel *QZShareFormStyle::label(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    // Starts from the label's own palette, so the roles other than the text colour keep their
    // values.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QZDarkStyle::grey(170));
    label->setPalette(palette);
    return label;
}

QSize QZShareFormStyle::buttonSize()
{
    // Shared by the Upload and Cancel styles, so the two buttons keep the same least size side by
    // side.
    return QSize(90, 30);
}

void QZShareFormStyle::styleUploadButton(QZHoverButton *button, const QString &title)
{
    button->setTitle(title);
    button->setTitleColor(Qt::white);
    button->setRadius(4);
    button->setBackgroundColor(QZDarkStyle::grey(65));
    button->setBackgroundHoverColor(QZDarkStyle::accent());
    button->setBackgroundDownColor(QZDarkStyle::accentPressed());
    button->setLeastSize(buttonSize());
}

void QZShareFormStyle::styleCancelButton(QZHoverButton *button, const QString &title)
{
    button->setTitle(title);
    button->setTitleColor(Qt::white);
    button->setRadius(4);
    // At rest only the border is set here, with no background colour, which sets Cancel apart from
    // the filled Upload button.
    button->setBorderEnable(true);
    button->setBorderLineWith(1);
    button->setBorderColor(QZDarkStyle::grey(66));
    button->setBorderHoverColor(QZDarkStyle::accent());
    button->setBorderDownColor(QZDarkStyle::accentPressed());
    button->setBackgroundHoverColor(QZDarkStyle::accent());
    button->setBackgroundDownColor(QZDarkStyle::accentPressed());
    button->setLeastSize(buttonSize());
}

void QZShareFormStyle::stylePopButton(QZHoverButton *button, const QString &title)
{
    button->setTitle(title);
    button->setTitleColor(Qt::white);
    // Hover and press are shown by swapping the arrow image; unlike the other two styles, no hover
    // or pressed colours are set.
    button->setImage(QZImage::named(QStringLiteral("selectArrow-normal")));
    button->setHoverImage(QZImage::named(QStringLiteral("selectArrow-hover")));
    button->setDownImage(QZImage::named(QStringLiteral("selectArrow-down")));
    button->setRadius(4);
    button->setBackgroundColor(QZDarkStyle::grey(65));
    button->setLeastSize(QSize(160, 28));
}
