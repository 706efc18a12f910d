#include "capture/AVRecorderPreset.h"

QStringList AVRecorderPreset::availableVideoBitrate()
{
    // the same kbps choices as the settings' bit-rate menu, so that any preset made from this
    // list is one the settings can show
    return { QStringLiteral("512"), QStringLiteral("1000"), QStringLiteral("5000"),
        QStringLiteral("8000"), QStringLiteral("10000"), QStringLiteral("12000"),
        QStringLiteral("15000"), QStringLiteral("18000"), QStringLiteral("20000") };
}
