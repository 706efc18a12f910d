#pragma once

// The pieces the share forms are built of, in their dark look.
#include <QColor>
#include <QSize>
#include <QString>

class QLabel;
class QWidget;
class QZHoverButton;

namespace QZShareFormStyle {

// A label of grey 170 with the text.
QLabel *label(QWidget *parent, const QString &text);
// Upload: white title, grey 65, the accent on hover and (at 0.8) when pressed.
void styleUploadButton(QZHoverButton *button, const QString &title);
// Cancel: white title with a grey 66 border; border and background the accent on hover.
void styleCancelButton(QZHoverButton *button, const QString &title);
// A pop-up button: white title, the select arrows, grey 65.
void stylePopButton(QZHoverButton *button, const QString &title);
// The least size of the forms' buttons.
QSize buttonSize();

} // namespace QZShareFormStyle
