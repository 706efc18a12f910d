/*
 * Sets up a plain-text QTextEdit through its palette and document, and rewrites chosen pieces of
 * its text in place. Typed and pasted text stays unformatted; fonts and colours for single pieces
 * come from changeSubStrings_withAttributes, which searches the document and edits it through
 * cursors.
 */
#include "libs/QZCustomUI/QZTextView.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

const QString QZTextView::kTextViewAttributeReplaceString
    = QStringLiteral("textView.attribute.replaceString");
const QString QZTextView::kTextViewAttributeFont = QStringLiteral("textView.attribute.font");
const QString QZTextView::kTextViewAttributeFontColor
    = QStringLiteral("textView.attribute.fontColor");

QZTextView::QZTextView(QWidget *parent)
    : QTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Affects what the user pastes or drops; code can still insert formatted text through a
    // cursor.
    setAcceptRichText(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    setBackgroundColor(Qt::transparent);
    setTextColor(Qt::white);
}

void QZTextView::setTextColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

QColor QZTextView::textColor() const
{
    return palette().color(QPalette::Text);
}

void QZTextView::setBackgroundColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
    // A fully transparent colour leaves the viewport unfilled, so what lies behind shows through.
    viewport()->setAutoFillBackground(color.alpha() != 0);
}

void QZTextView::setTextFont(const QFont &font)
{
    setFont(font);
    // The document has its own default font, used for text without an explicit one, so it is kept
    // the same as the widget's.
    document()->setDefaultFont(font);
}

// Pairs are applied in order, each over the whole document, so a later sub-string can also match
// text an earlier replacement put in. The loop stops at the shorter list.
void QZTextView::changeSubStrings_withAttributes(
    const QStringList &subStrings, const QList<QVariantMap> &attributes)
{
    for (int i = 0; i < subStrings.size() && i < attributes.size(); ++i) {
        const QString &subString = subStrings.at(i);
        const QVariantMap &change = attributes.at(i);
        if (subString.isEmpty())
            continue;
        // Without this key the value is an empty string, and the matches are simply removed.
        const QString replacement = change.value(kTextViewAttributeReplaceString).toString();
        QTextCharFormat format;
        if (change.contains(kTextViewAttributeFont))
            format.setFont(change.value(kTextViewAttributeFont).value<QFont>());
        if (change.contains(kTextViewAttributeFontColor))
            format.setForeground(change.value(kTextViewAttributeFontColor).value<QColor>());
        QTextCursor found = document()->find(subString, 0, QTextDocument::FindCaseSensitively);
        while (!found.isNull()) {
            // Starts from the match's own format and overrides only what the map gave, so a
            // missing font or colour stays as it was.
            QTextCharFormat merged = found.charFormat();
            merged.merge(format);
            // Inserting over the selected match replaces it and leaves the cursor just behind the
            // new text.
            found.insertText(replacement, merged);
            // go on after the replacement, so that a replacement holding the sub-string ends
            found
                = document()->find(subString, found.position(), QTextDocument::FindCaseSensitively);
        }
    }
}
