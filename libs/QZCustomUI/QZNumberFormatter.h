#pragma once

#include <QValidator>

#include <limits>

// The number formatter of the number fields: only decimal digits are accepted, up to a largest
// value; an empty field is allowed while typing. Lives on the main thread, with its field.
class QZNumberFormatter : public QValidator
{
public:
    explicit QZNumberFormatter(QObject *parent = nullptr);

    void setMax(quint64 max) { m_max = max; }
    quint64 max() const { return m_max; }

    State validate(QString &input, int &position) const override;

    // Whether the text is digits only and at most max; the value goes to value when given.
    bool valueOf(const QString &text, quint64 *value) const;

private:
    quint64 m_max = std::numeric_limits<quint64>::max();
};
