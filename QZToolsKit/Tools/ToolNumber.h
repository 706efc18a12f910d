#pragma once

#include <QtGlobal>

// Random integers. Class-level; thread-safe.
class ToolNumber
{
public:
    ToolNumber() = delete;

    // A uniformly drawn integer from `from` to `to`, both included, from the system's
    // cryptographic source. The whole 32-bit range works; bounds given the wrong way round
    // are taken the right way round.
    static qint32 getRandomNumber_to(qint32 from, qint32 to);
};
