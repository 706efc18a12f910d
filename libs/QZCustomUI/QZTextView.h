#pragma once

#include <QColor>
#include <QList>
#include <QStringList>
#include <QTextEdit>
#include <QVariantMap>

// The multi-line text of the dark windows: entries (titles, descriptions) and read-only
// messages. changeSubStrings_withAttributes replaces parts of the text and gives each its own
// font and colour, as the completion alert's countdown needs. Lives on the main thread.
class QZTextView : public QTextEdit
{
public:
    // Keys of an attributes map: the replacing text (QString), its font (QFont) and its colour
    // (QColor); a missing font or colour keeps the look of the text around it.
    static const QString kTextViewAttributeReplaceString;
    static const QString kTextViewAttributeFont;
    static const QString kTextViewAttributeFontColor;

    explicit QZTextView(QWidget *parent = nullptr);

    void setString(const QString &text) { setPlainText(text); }
    QString string() const { return toPlainText(); }

    void setTextColor(const QColor &color);
    QColor textColor() const;
    void setBackgroundColor(const QColor &color);
    void setTextFont(const QFont &font);
    void setEditable(bool editable) { setReadOnly(!editable); }
    bool isEditable() const { return !isReadOnly(); }

    // Every occurrence of subStrings[i] is replaced as attributes[i] says; a sub-string without
    // attributes is left alone.
    void changeSubStrings_withAttributes(
        const QStringList &subStrings, const QList<QVariantMap> &attributes);
};
