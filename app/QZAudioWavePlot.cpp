#include "app/QZAudioWavePlot.h"

#include "capture/QZAudioFloatBuffer.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Added to every squared value before the logarithm, so that silence reads -128 dB and not
// minus infinity.
constexpr float kDecibelFloor = 1.5849e-13f;
// A block whose first sample reaches this is not sound (a broken driver or uninitialised data).
constexpr int kMaxFirstSample = 61;
// A 0 Hz term above this is a constant offset, not sound worth drawing.
constexpr int kMaxZeroFrequencyDecibels = 60;
// Fall times are kept within these bounds: a bar just raised falls at once, and one that has
// fallen long does not accelerate without end.
constexpr float kMinFallTime = 1.5f;
constexpr float kMaxFallTime = 10.0f;

// The transform's tables, made once: the bit-reversed order and the twiddle factors of a
// complex radix-2 transform of kN points.
struct FftSetup
{
    std::vector<int> bitReversed;
    std::vector<std::complex<double>> twiddles; // e^(-2 pi i k / kN), k < kN / 2

    FftSetup()
    {
        const int n = QZAudioWavePlot::kN;
        bitReversed.resize(n);
        for (int i = 0; i < n; ++i) {
            int reversed = 0;
            for (int bit = 0; bit < QZAudioWavePlot::kLog2n; ++bit)
                reversed |= ((i >> bit) & 1) << (QZAudioWavePlot::kLog2n - 1 - bit);
            bitReversed[i] = reversed;
        }
        twiddles.resize(n / 2);
        for (int k = 0; k < n / 2; ++k)
            twiddles[k] = std::polar(1.0, -2.0 * std::numbers::pi * k / n);
    }
};

const FftSetup &fftSetup()
{
    static const FftSetup setup;
    return setup;
}

// The mean of count entries from first, within the spectrum; 0 for an empty range.
float meanOf(const std::vector<float> &values, qint64 first, qint64 count)
{
    const qint64 begin = std::clamp<qint64>(first, 0, qint64(values.size()));
    const qint64 end = std::clamp<qint64>(first + count, begin, qint64(values.size()));
    if (end <= begin)
        return 0;
    double sum = 0;
    for (qint64 i = begin; i < end; ++i)
        sum += values[size_t(i)];
    return float(sum / double(end - begin));
}

} // namespace

QZAudioWavePlot::QZAudioWavePlot(QWidget *parent)
    : QWidget(parent)
    , m_alive(std::make_shared<bool>(true))
{
    setup();
}

QZAudioWavePlot::~QZAudioWavePlot()
{
    stop();
}

void QZAudioWavePlot::setup()
{
    m_gradientStart = QColor(39, 210, 238);
    m_gradientEnd = QColor(39, 238, 206);
    m_maxFrequency = 8000.0f;
    m_minFrequency = 1200.0f;
    m_padding = 0.1;
    m_gain = 3.0;
    m_gravity = 1.0f;
    m_dataBuffer.assign(kN, 0.0f);
    m_bufferCapacity = kN;
    m_index = 0;
    fftSetup();
    setNumOfBins(3);

    // _setupDisplayLink: the bars fall whether or not blocks arrive
    m_timer.setInterval(kFallStepMs);
    QObject::connect(&m_timer, &QTimer::timeout, this,
        [this] { updateHeightsWithDelayTime(kFallStepMs / 1000.0f); });
    m_timer.start();
}

void QZAudioWavePlot::setNumOfBins(quint64 numOfBins)
{
    m_numOfBins = std::max<quint64>(numOfBins, 1);
    m_heightsByFrequency.assign(m_numOfBins, 0.0f);
    m_speeds.assign(m_numOfBins, 0.0f);
    m_times.assign(m_numOfBins, 0.0f);
}

QList<float> QZAudioWavePlot::heightsByFrequency() const
{
    return QList<float>(m_heightsByFrequency.begin(), m_heightsByFrequency.end());
}

std::vector<float> QZAudioWavePlot::decibelSpectrum(const float *samples)
{
    const FftSetup &setup = fftSetup();
    std::vector<std::complex<double>> values(kN);
    for (int i = 0; i < kN; ++i)
        values[size_t(setup.bitReversed[i])] = std::complex<double>(samples[i], 0.0);
    for (int size = 2; size <= kN; size *= 2) {
        const int half = size / 2;
        const int stride = kN / size;
        for (int start = 0; start < kN; start += size) {
            for (int k = 0; k < half; ++k) {
                const std::complex<double> odd
                    = setup.twiddles[size_t(k * stride)] * values[size_t(start + k + half)];
                const std::complex<double> even = values[size_t(start + k)];
                values[size_t(start + k)] = even + odd;
                values[size_t(start + k + half)] = even - odd;
            }
        }
    }

    // the packed form, each value doubled as the system's real transform gives it
    std::vector<double> packed(kN);
    packed[0] = 2.0 * values[0].real();
    packed[1] = 2.0 * values[kNOver2].real();
    for (int k = 1; k < kNOver2; ++k) {
        packed[size_t(2 * k)] = 2.0 * values[size_t(k)].real();
        packed[size_t(2 * k + 1)] = 2.0 * values[size_t(k)].imag();
    }

    std::vector<float> decibels(kN);
    for (int i = 0; i < kN; ++i) {
        const float value = float(packed[size_t(i)]);
        const float power = value * value + kDecibelFloor;
        decibels[size_t(i)] = std::max(10.0f * std::log10(power), 0.0f);
    }
    return decibels;
}

void QZAudioWavePlot::setSampleData_length(
    const std::shared_ptr<QZAudioFloatBuffer> &buffer, qint64 length)
{
    feedBlock(buffer.get(), length, buffer);
}

void QZAudioWavePlot::setSampleData_length(QZAudioFloatBuffer *buffer, qint64 length)
{
    feedBlock(buffer, length, nullptr);
}

void QZAudioWavePlot::feedBlock(
    QZAudioFloatBuffer *buffer, qint64 length, const std::shared_ptr<QZAudioFloatBuffer> &keep)
{
    if (!buffer)
        return;
    const float *samples = buffer->floatData();
    if (!samples)
        return;
    const qint64 held = qint64(buffer->numberFrames()) / qint64(sizeof(float));
    feed(samples, std::min(length, held), buffer->ASBD().sampleRate, keep, keep.get());
}

void QZAudioWavePlot::feed(const float *samples, qint64 count, double sampleRate,
    const std::shared_ptr<QZAudioFloatBuffer> &keep, QZAudioFloatBuffer *block)
{
    if (count <= 0)
        return;
    const qint64 rate = std::isfinite(sampleRate) ? qint64(sampleRate) : 0;

    // collect until the buffer is full
    const qint64 room = qint64(m_bufferCapacity) - qint64(m_index);
    if (room > count) {
        std::copy(samples, samples + count, m_dataBuffer.begin() + qint64(m_index));
        m_index += quint64(count);
        return;
    }

    // a block that completes the buffer but is not sound is released at once
    const float first = samples[0];
    if (!std::isfinite(first) || qint64(first) >= kMaxFirstSample) {
        if (block)
            block->clear();
        return;
    }

    std::copy(samples, samples + room, m_dataBuffer.begin() + qint64(m_index));
    m_index = 0;
    m_dataBuffer = decibelSpectrum(m_dataBuffer.data());

    // Entries per frequency step, as the system computes it (5 Hz at 44.1 and 48 kHz). Below
    // 8192 Hz the step would be 0: such a spectrum is not drawn.
    const float step = float((rate / kN) / 2);
    if (step <= 0) {
        if (block)
            block->clear();
        return;
    }
    // Both ends stay inside the spectrum, whatever the rate and the band.
    const qint64 low = std::clamp<qint64>(qint64(m_minFrequency / step), 0, kN);
    const qint64 high = std::clamp<qint64>(qint64(m_maxFrequency / step), low, kN);
    const qint64 bins = qint64(m_numOfBins);
    const qint64 width = std::max<qint64>((high - low) / bins, 1);
    const float viewHeight = float(height());

    // spikes and constant offsets leave the bars alone
    if (meanOf(m_dataBuffer, low, width) > viewHeight) {
        park(keep);
        return;
    }
    const float zeroFrequency = m_dataBuffer[0];
    if (std::isfinite(zeroFrequency)) {
        if (qint64(zeroFrequency) > kMaxZeroFrequencyDecibels) {
            park(keep);
            return;
        }
        for (qint64 bar = 0; bar < bins; ++bar) {
            const float mean = meanOf(m_dataBuffer, low + bar * width, width);
            const float level = std::min(float(m_gain * mean), viewHeight);
            if (level > m_heightsByFrequency[size_t(bar)]) {
                m_heightsByFrequency[size_t(bar)] = level;
                m_speeds[size_t(bar)] = 0;
                m_times[size_t(bar)] = 0;
            }
        }
    }
    delayClearDataBuffer(keep);
}

void QZAudioWavePlot::park(const std::shared_ptr<QZAudioFloatBuffer> &buffer)
{
    if (buffer)
        m_dataBuffLists.append(buffer);
}

void QZAudioWavePlot::delayClearDataBuffer(const std::shared_ptr<QZAudioFloatBuffer> &buffer)
{
    if (!buffer)
        return;
    ++m_heldBlocks;
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(kDelayClearMs, Qt::CoarseTimer, [this, alive, buffer] {
        buffer->clear();
        if (alive.lock())
            --m_heldBlocks;
    });
}

void QZAudioWavePlot::updateHeightsWithDelayTime(float delaySeconds)
{
    const float g = m_gravity * delaySeconds;
    for (size_t i = 0; i < m_heightsByFrequency.size(); ++i) {
        const float t = std::clamp(m_times[i] + delaySeconds, kMinFallTime, kMaxFallTime);
        m_times[i] = t;
        m_speeds[i] += t * g;
        const float change = t * t * (g * 0.5f) + m_speeds[i] * t;
        m_heightsByFrequency[i] -= change;
    }
    update();
}

void QZAudioWavePlot::stop()
{
    m_timer.stop();
    for (const auto &buffer : std::as_const(m_dataBuffLists))
        buffer->clear();
    m_dataBuffLists.clear();
}

void QZAudioWavePlot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(41, 41, 41));
    const qint64 count = qint64(m_heightsByFrequency.size());
    if (count == 0)
        return;
    const double slot = double(width()) / double(count);
    const double barWidth = std::max((1.0 - 2.0 * m_padding) * slot, 1.0);
    const double inset = (slot - barWidth) * 0.5;
    const double bottom = height();
    for (qint64 i = 0; i < count; ++i) {
        const double h = m_heightsByFrequency[size_t(i)];
        if (h <= 0)
            continue;
        // each bar holds the whole gradient, its starting colour at the bottom
        QLinearGradient gradient(0, bottom, 0, bottom - h);
        gradient.setColorAt(0, m_gradientStart);
        gradient.setColorAt(1, m_gradientEnd);
        painter.fillRect(QRectF(double(i) * slot + inset, bottom - h, barWidth, h), gradient);
    }
}
