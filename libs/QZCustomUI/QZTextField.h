#pragma once

#include "libs/QZCustomUI/QZNumberFormatter.h"

#include <QColor>
#include <QLineEdit>
#include <QPointer>

// The one-line text field of the dark windows: no frame, a transparent background unless one
// is set, white text and cursor, and an optional number formatter. Lives on the main thread.
class QZTextField : public QLineEdit
{
public:
    explicit QZTextField(QWidget *parent = nullptr);

    // The cursor takes the text colour.
    void setTextColor(const QColor &color);
    QColor textColor() const;
    void setBackgroundColor(const QColor &color);
    void setPlaceholderTextColor(const QColor &color);

    // The field takes the formatter (nullptr removes it).
    void setFormatter(QZNumberFormatter *formatter);
    QZNumberFormatter *formatter() const { return m_formatter.data(); }

    void setTag(qint64 tag) { m_tag = tag; }
    qint64 tag() const { return m_tag; }

private:
    QPointer<QZNumberFormatter> m_formatter;
    qint64 m_tag = 0;
};
