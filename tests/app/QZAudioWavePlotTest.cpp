#include "app/QZAudioWavePlot.h"
#include "capture/QZAudioFloatBuffer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr int kN = QZAudioWavePlot::kN;

std::shared_ptr<QZAudioFloatBuffer> blockOf(const std::vector<float> &samples, int rate = 48000)
{
    return std::make_shared<QZAudioFloatBuffer>(samples.data(),
        qint32(samples.size() * sizeof(float)),
        QZAudioStreamDescription::float32Interleaved(rate, 1));
}

std::vector<float> sine(double frequency, int rate, int count, float amplitude = 0.5f)
{
    std::vector<float> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[size_t(i)]
            = amplitude * float(std::sin(2 * std::numbers::pi * frequency * i / rate));
    // the plot drops blocks whose first sample is not a small positive number
    samples[0] = std::max(samples[0], 0.01f);
    return samples;
}

// The bin k's frequency, so that the tone has no leakage into other bins.
double binFrequency(int bin, int rate)
{
    return double(bin) * rate / kN;
}

void feedBlock(QZAudioWavePlot &plot, const std::shared_ptr<QZAudioFloatBuffer> &block)
{
    plot.setSampleData_length(block, block->numberFrames() / 4);
}

} // namespace

TEST(QZAudioWavePlot, PureTonePeaksInItsBin)
{
    const struct
    {
        int rate;
        int bin;
    } kCases[] = {
        { 48000, 50 },
        { 48000, 171 },
        { 48000, 683 },
        { 44100, 93 },
        { 44100, 1000 },
        { 44100, 2000 },
    };
    for (const auto &c : kCases) {
        const double frequency = binFrequency(c.bin, c.rate);
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, tone " << frequency << " Hz");
        const std::vector<float> samples = sine(frequency, c.rate, kN);
        const std::vector<float> decibels = QZAudioWavePlot::decibelSpectrum(samples.data());
        ASSERT_EQ(decibels.size(), size_t(kN));
        // the packed spectrum holds bin k at entries 2k (real) and 2k + 1 (imaginary)
        const auto peak = std::max_element(decibels.begin() + 2, decibels.end());
        EXPECT_EQ(int(peak - decibels.begin()) / 2, c.bin);
        // a sine of amplitude 0.5 at an exact bin is 0.5 x N / 2, doubled: 20 log10(2048)
        const float re = decibels[size_t(2 * c.bin)];
        const float im = decibels[size_t(2 * c.bin + 1)];
        EXPECT_NEAR(std::max(re, im), 20 * std::log10(2048.0), 0.1);
    }
}

TEST(QZAudioWavePlot, PackedEndsHoldZeroAndHalfRateTerms)
{
    // a constant c: 0 Hz term 2 x c x N; an alternating +-c: the half-rate term 2 x c x N
    std::vector<float> constant(kN, 0.25f);
    std::vector<float> alternating(kN);
    for (int i = 0; i < kN; ++i)
        alternating[size_t(i)] = (i % 2) ? -0.25f : 0.25f;
    const float expected = float(20 * std::log10(2 * 0.25 * kN));
    EXPECT_NEAR(QZAudioWavePlot::decibelSpectrum(constant.data())[0], expected, 0.01);
    EXPECT_NEAR(QZAudioWavePlot::decibelSpectrum(alternating.data())[1], expected, 0.01);
    EXPECT_EQ(QZAudioWavePlot::decibelSpectrum(alternating.data())[0], 0.0f);
    // silence is raised to 0 dB everywhere
    std::vector<float> silence(kN, 0.0f);
    const auto quiet = QZAudioWavePlot::decibelSpectrum(silence.data());
    EXPECT_EQ(*std::max_element(quiet.begin(), quiet.end()), 0.0f);
}

TEST(QZAudioWavePlot, BlocksCollectUntilTheBufferIsFull)
{
    QZAudioWavePlot plot;
    plot.resize(300, 50);
    const std::vector<float> tone = sine(binFrequency(171, 48000), 48000, 1000);
    for (quint64 expected : { 1000u, 2000u, 3000u, 4000u }) {
        feedBlock(plot, blockOf(tone));
        EXPECT_EQ(plot.collectedSamples(), expected);
        EXPECT_EQ(plot.heldBlockCount(), 0);
    }
    // the fifth completes the buffer with its first 96 samples; the rest is dropped
    auto fifth = blockOf(tone);
    feedBlock(plot, fifth);
    EXPECT_EQ(plot.collectedSamples(), 0u);
    EXPECT_EQ(plot.heldBlockCount(), 1);
    EXPECT_NE(fifth->floatData(), nullptr); // held, not yet cleared
    feedBlock(plot, blockOf(tone));
    EXPECT_EQ(plot.collectedSamples(), 1000u);

    // a block exactly as large as the room completes the buffer
    feedBlock(plot, blockOf(std::vector<float>(kN - 1000, 0.01f)));
    EXPECT_EQ(plot.collectedSamples(), 0u);
}

TEST(QZAudioWavePlot, BarsRiseInTheBandOfTheTone)
{
    // with 3 bars at 48 kHz: entries 240 to 692 (bins 120 to 346) and 1146 to 1598
    const struct
    {
        const char *name;
        int bin;
        int loudBar;
    } kCases[] = {
        { "low band", 171, 0 },
        { "high band", 683, 2 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QZAudioWavePlot plot;
        plot.resize(300, 100);
        plot.stop(); // no fall: the heights are those of the spectrum
        feedBlock(plot, blockOf(sine(binFrequency(c.bin, 48000), 48000, kN, 0.3f)));
        const QList<float> heights = plot.heightsByFrequency();
        ASSERT_EQ(heights.size(), 3);
        for (int bar = 0; bar < 3; ++bar) {
            if (bar == c.loudBar)
                EXPECT_GT(heights[bar], 0.0f);
            else
                EXPECT_EQ(heights[bar], 0.0f) << "bar " << bar;
        }
    }
}

TEST(QZAudioWavePlot, RefusedBlocksAreReleasedOrParked)
{
    QZAudioWavePlot plot;
    plot.resize(300, 100);
    plot.stop();
    // a first sample that is no sound: released at once, the collected samples stay
    feedBlock(plot, blockOf(std::vector<float>(1000, 0.01f)));
    for (float first : { 61.0f, std::numeric_limits<float>::quiet_NaN(),
             std::numeric_limits<float>::infinity() }) {
        std::vector<float> samples(kN, 0.01f);
        samples[0] = first;
        auto block = blockOf(samples);
        feedBlock(plot, block);
        EXPECT_EQ(block->floatData(), nullptr) << first;
        EXPECT_EQ(plot.collectedSamples(), 1000u);
    }

    // a constant offset (0 Hz term above 60 dB) is parked, the bars stay
    auto offset = blockOf(std::vector<float>(kN - 1000, 0.5f));
    feedBlock(plot, offset);
    EXPECT_EQ(plot.parkedBlockCount(), 1);
    // a spectrum louder than the view is tall is parked too
    QZAudioWavePlot small;
    small.resize(300, 2);
    small.stop();
    // loud noise: every entry of the band some 40 dB
    std::vector<float> noise(kN);
    quint32 seed = 1;
    for (float &sample : noise) {
        seed = seed * 1664525u + 1013904223u;
        sample = float(seed >> 8) / float(1 << 24) - 0.5f;
    }
    noise[0] = 0.01f;
    auto loud = blockOf(noise);
    feedBlock(small, loud);
    EXPECT_EQ(small.parkedBlockCount(), 1);
    for (float h : small.heightsByFrequency())
        EXPECT_EQ(h, 0.0f);

    // parked blocks are cleared at the stop, not before
    EXPECT_NE(offset->floatData(), nullptr);
    plot.stop();
    small.stop();
    EXPECT_EQ(offset->floatData(), nullptr);
    EXPECT_EQ(loud->floatData(), nullptr);
    EXPECT_EQ(plot.parkedBlockCount(), 0);
}

TEST(QZAudioWavePlot, BlocksTheCallerKeepsAreNeverCleared)
{
    QZAudioWavePlot plot;
    plot.resize(300, 100);
    auto block = blockOf(sine(binFrequency(171, 48000), 48000, kN, 0.3f));
    plot.setSampleData_length(block.get(), block->numberFrames() / 4);
    EXPECT_EQ(plot.collectedSamples(), 0u);
    EXPECT_EQ(plot.heldBlockCount(), 0);
    EXPECT_NE(block->floatData(), nullptr);
    // a length beyond the block is cut to what it holds
    plot.setSampleData_length(block.get(), 1 << 20);
    EXPECT_EQ(plot.collectedSamples(), 0u);
}

TEST(QZAudioWavePlot, BarsFallUnderGravity)
{
    QZAudioWavePlot plot;
    plot.resize(300, 40);
    plot.stop();
    plot.setNumOfBins(1);
    plot.setGain(1e6); // any sound in the band reaches the view's height, 40
    feedBlock(plot, blockOf(sine(binFrequency(171, 48000), 48000, kN, 0.05f)));
    ASSERT_FLOAT_EQ(plot.heightsByFrequency()[0], 40.0f);
    plot.updateHeightsWithDelayTime(0.01f);
    EXPECT_NEAR(plot.heightsByFrequency()[0], 40.0f - 0.03375f, 1e-5);
    float previous = plot.heightsByFrequency()[0];
    float lastDrop = 0.03375f;
    for (int step = 0; step < 5; ++step) {
        plot.updateHeightsWithDelayTime(0.01f);
        const float drop = previous - plot.heightsByFrequency()[0];
        EXPECT_GT(drop, lastDrop); // ever faster
        lastDrop = drop;
        previous = plot.heightsByFrequency()[0];
    }
    // a lower level leaves the falling bar; the bar count resets every bar
    plot.setGain(0);
    feedBlock(plot, blockOf(sine(binFrequency(171, 48000), 48000, kN, 0.05f)));
    EXPECT_FLOAT_EQ(plot.heightsByFrequency()[0], previous);
    plot.setNumOfBins(0);
    EXPECT_EQ(plot.numOfBins(), 1u);
    EXPECT_EQ(plot.heightsByFrequency()[0], 0.0f);
}

TEST(QZAudioWavePlot, DrawsPaddedBarsFromTheBottom)
{
    QZAudioWavePlot plot;
    plot.resize(300, 100);
    plot.stop();
    plot.setGain(1e6);
    feedBlock(plot, blockOf(sine(binFrequency(171, 48000), 48000, kN, 0.05f)));
    ASSERT_GT(plot.heightsByFrequency()[0], 99.0f);
    const QImage image = plot.grab().toImage();
    const QColor background(41, 41, 41);
    // slot 100, bars 80 wide at x = 10: bar 0 filled near the bottom and top, padding empty
    EXPECT_NE(image.pixelColor(50, 95), background);
    EXPECT_NE(image.pixelColor(10, 50), background);
    EXPECT_EQ(image.pixelColor(9, 50), background);
    EXPECT_EQ(image.pixelColor(90, 50), background);
    // the gradient starts at the bottom with (39, 210, 238)
    const QColor bottom = image.pixelColor(50, 99);
    EXPECT_NEAR(bottom.green(), 210, 3);
    EXPECT_GT(image.pixelColor(50, 1).green(), 230);
}
