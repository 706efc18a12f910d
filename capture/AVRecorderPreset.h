#pragma once

#include "platform/ScreenGeometry.h"
#include "platform/X11Screens.h"

#include <QStringList>

// What a recording would be made with: bit rate, frame rate, kinds, screen and region. A plain
// value; every field starts at zero or none.
class AVRecorderPreset
{
public:
    // The video bit rates offered, in kbps, lowest first.
    static QStringList availableVideoBitrate();

    int recordBitrate() const { return m_recordBitrate; }
    void setRecordBitrate(int recordBitrate) { m_recordBitrate = recordBitrate; }
    int frameRate() const { return m_frameRate; }
    void setFrameRate(int frameRate) { m_frameRate = frameRate; }
    qint64 recordType() const { return m_recordType; }
    void setRecordType(qint64 recordType) { m_recordType = recordType; }
    X11ScreenPtr recordScreen() const { return m_recordScreen; }
    void setRecordScreen(X11ScreenPtr recordScreen) { m_recordScreen = std::move(recordScreen); }
    qint64 videoType() const { return m_videoType; }
    void setVideoType(qint64 videoType) { m_videoType = videoType; }
    ScreenRect recordRegion() const { return m_recordRegion; }
    void setRecordRegion(ScreenRect recordRegion) { m_recordRegion = recordRegion; }

private:
    int m_recordBitrate = 0;
    int m_frameRate = 0;
    qint64 m_recordType = 0;
    X11ScreenPtr m_recordScreen;
    qint64 m_videoType = 0;
    ScreenRect m_recordRegion;
};
