/*
 * Accepts text only as a plain decimal number within a settable maximum; validate leaves the
 * parsing to valueOf.
 */
#include "libs/QZCustomUI/QZNumberFormatter.h"

QZNumberFormatter::QZNumberFormatter(QObject *parent)
    : QValidator(parent)
{ }

bool QZNumberFormatter::valueOf(const QString &text, quint64 *value) const
{
    if (text.isEmpty())
        return false;
    quint64 result = 0;
    for (const QChar c : text) {
        // ASCII digits only: QChar::isDigit would take other scripts' digits as well
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        const quint64 digit = quint64(c.unicode() - '0');
        // Tested before multiplying, because unsigned overflow would wrap silently: after
        // 1844674407370955161 the digit 5 still fits and 6 is refused.
        if (result > (std::numeric_limits<quint64>::max() - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    if (result > m_max)
        return false;
    // Written only on success; a refused text leaves the caller's value untouched.
    if (value)
        *value = result;
    return true;
}

QValidator::State QZNumberFormatter::validate(QString &input, int &) const
{
    if (input.isEmpty())
        return Intermediate;
    return valueOf(input, nullptr) ? Acceptable : Invalid;
}
