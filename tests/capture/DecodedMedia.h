#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// A recorded file decoded back with libavformat and libavcodec: what a player would show.
struct DecodedMedia
{
    struct Frame
    {
        double timeSeconds = 0; // presentation time on the file's time line
        int y = 0, u = 0, v = 0; // the pixel at the probe point
    };

    bool opened = false;
    // One index for the whole file: its recorder finished it. A recording being written (or
    // left by a kill) is in fragments, which play too.
    bool finished = false;
    double durationSeconds = 0; // the container's

    bool hasVideo = false;
    QString videoCodec;
    QString pixelFormat;
    int profile = -1; // FF_PROFILE_*
    int level = -1; // H.264: the level times ten
    int width = 0;
    int height = 0;
    double videoStartSeconds = 0;
    double videoDurationSeconds = 0;
    int64_t videoBytes = 0; // sum of the packets' sizes
    std::vector<Frame> frames;

    bool hasAudio = false;
    QString audioCodec;
    int sampleRate = 0;
    int channelCount = 0;
    int64_t audioBitRate = 0; // as the stream declares it
    double audioStartSeconds = 0;
    std::vector<float> firstChannel; // every decoded sample of channel 0, priming removed

    // Packets the decoders refused or flagged as damaged, and frames decoded with errors: what
    // a player shows as a glitch.
    int decodeErrors = 0;

    // Positive-going zero crossings per second of channel 0 between the two times: the
    // frequency of a pure tone.
    double toneFrequency(double fromSeconds, double toSeconds) const;
};

// probeX, probeY: the pixel whose colour each frame reports.
DecodedMedia decodeMedia(const QString &path, int probeX = 8, int probeY = 8);
