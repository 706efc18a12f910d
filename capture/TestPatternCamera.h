#pragma once

#include "platform/CameraSource.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

// The built-in camera that stands in where no device exists (tests, demos): eight colour bars
// over the top three quarters of a 640 x 480 YUYV picture at 30 frames a second, and below them
// a square that moves one step to the right with every frame over a dark strip. Listed only
// when STILLCAST_TEST_CAMERA=1 is set. Threads as CameraSource says.
class TestPatternCamera final : public CameraSource
{
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr int kFramesPerSecond = 30;
    static constexpr int kBarCount = 8;
    static constexpr int kBarsHeight = 360; // rows 0 to 359 hold the bars
    static inline const QString kUniqueID = QStringLiteral("stillcast-test-pattern");
    static inline const QString kName = QStringLiteral("Stillcast Test Pattern");

    // The bars' colours from left to right, 0xRRGGBB.
    static uint32_t barColour(int index);
    // The colour of a pixel in the bars (y below kBarsHeight).
    static uint32_t colourAt(int x, int y);
    // The list entry of the test pattern, and whether the environment asks for it.
    static CameraCaptureDevice device();
    static bool isListed();

    // Tests: every test-pattern camera open now fails its next frame as an unplugged device;
    // cameras opened later work again.
    static void unplugForTesting();

    TestPatternCamera() = default;
    TestPatternCamera(const TestPatternCamera &) = delete;
    TestPatternCamera &operator=(const TestPatternCamera &) = delete;

    QString uniqueID() const override { return kUniqueID; }
    QString name() const override { return kName; }
    bool open() override;
    std::vector<CameraFormat> formats() const override;
    bool start(const CameraFormat &format) override;
    CameraFormat streamFormat() const override;
    Wait nextFrame(std::chrono::milliseconds timeout, const FrameConsumer &consumer) override;
    void interrupt() override;
    void stop() override;
    QString errorText() const override;

private:
    void paint(qint64 index);

    int m_generation = -1; // of unplugForTesting, at open
    std::vector<uint8_t> m_picture; // YUYV, on the reading thread
    qint64 m_startUs = 0;
    qint64 m_nextIndex = 0;
    bool m_barsPainted = false; // the bars never change, so they are painted once a start
    bool m_streaming = false;
    // A condition variable needs the mutex itself.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_interrupted = false; // under m_mutex
    QString m_errorText; // under m_mutex
};
