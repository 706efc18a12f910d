#pragma once

#include "capture/QZAVWritter.h"

#include <QString>

#include <memory>

// The writer with its file and tracks; see QZAVWritter for threads.
class QZAVVideoWritter : public QZAVWritter
{
public:
    // Builds the writer for the file at path: width and height in pixels (rounded down to even),
    // bit rate of the video in bits per second (named sampleBit), and a sound track when both
    // the channel count and the sample rate are not 0. An existing file at the path is removed
    // first. frameRate: the pictures a second the run takes (0 when not known). Always answers a
    // writer; a failed creation shows in its writterError at once.
    static std::unique_ptr<QZAVVideoWritter>
    initWithOutputFilePath_resolutionWidth_resolutionHeight_audioChannel_sampleRate_sampleBit(
        const QString &path, qint64 width, qint64 height, qint32 audioChannel, double sampleRate,
        qint32 sampleBit, int frameRate = 0);

private:
    QZAVVideoWritter() = default;
};
