#include "QZToolsKit/Tools/ToolNumber.h"

#include <QRandomGenerator>

#include <utility>

qint32 ToolNumber::getRandomNumber_to(qint32 from, qint32 to)
{
    if (from > to)
        std::swap(from, to);
    // The count of numbers in 32 bits: 0 stands for all 2^32 of them, where a remainder
    // would divide by zero.
    const quint32 count = quint32(to) - quint32(from) + 1u;
    const quint32 offset = count == 0 ? QRandomGenerator::system()->generate()
                                      : QRandomGenerator::system()->bounded(count);
    return qint32(quint32(from) + offset);
}
