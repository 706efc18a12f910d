#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <complex>
#include <memory>
#include <vector>

class QZAudioFloatBuffer;

// The live sound display: a row of bars, one per frequency band between minFrequency and
// maxFrequency, raised to the level of each band in the spectrum of the last 4096 samples
// collected and falling under a simulated gravity between spectra (a step every 10 ms).
// Owners hand it the wave capture's blocks on the main thread. Lives on the main thread.
class QZAudioWavePlot : public QWidget
{
public:
    // The transform: 2^12 points, so that a buffer is 93 ms at 44.1 kHz, short enough to
    // follow speech and long enough for 5 Hz steps across the 1.2 to 8 kHz band.
    static constexpr int kLog2n = 12;
    static constexpr int kN = 1 << kLog2n;
    static constexpr int kNOver2 = kN / 2;
    // Processed blocks are held this long before their samples are freed; the owner may feed
    // the same block to another plot meanwhile.
    static constexpr int kDelayClearMs = 15000;
    // The fall step's period.
    static constexpr int kFallStepMs = 10;

    explicit QZAudioWavePlot(QWidget *parent = nullptr);
    ~QZAudioWavePlot() override;

    void setNumOfBins(quint64 numOfBins); // 0 is taken as 1; every bar restarts at 0
    quint64 numOfBins() const { return m_numOfBins; }
    void setGain(double gain) { m_gain = gain; }
    double gain() const { return m_gain; }
    void setPadding(double padding) { m_padding = padding; }
    double padding() const { return m_padding; }
    void setGravity(float gravity) { m_gravity = gravity; }
    float gravity() const { return m_gravity; }
    void setMinFrequency(float frequency) { m_minFrequency = frequency; }
    float minFrequency() const { return m_minFrequency; }
    void setMaxFrequency(float frequency) { m_maxFrequency = frequency; }
    float maxFrequency() const { return m_maxFrequency; }

    // Feeds one block of `length` 32-bit float samples (at most what the block holds). A block
    // that completes the buffer is kept and cleared kDelayClearMs later, or, when its spectrum
    // is refused, parked until stop; a block that only adds its samples is not kept (its
    // owner's last reference frees it).
    void setSampleData_length(const std::shared_ptr<QZAudioFloatBuffer> &buffer, qint64 length);
    // The same for a block the caller keeps alive for the call: the samples are copied from it
    // during the call, and the block is never kept, parked or cleared by the plot.
    void setSampleData_length(QZAudioFloatBuffer *buffer, qint64 length);

    // One fall step of every bar, then a redraw.
    void updateHeightsWithDelayTime(float delaySeconds);
    // Ends the fall timer and clears the parked blocks; the bars no longer move.
    void stop();

    // Read-outs of the state, for owners and tests.
    QList<float> heightsByFrequency() const;
    quint64 collectedSamples() const { return m_index; }
    int parkedBlockCount() const { return int(m_dataBuffLists.size()); }
    int heldBlockCount() const { return m_heldBlocks; }
    bool isFalling() const { return m_timer.isActive(); }

    // The spectrum of kN real samples as the plot reads it: kN entries, the packed real
    // transform (entry 0 the 0 Hz term, entry 1 the half-rate term, then the real and
    // imaginary parts of bins 1 to kN/2 - 1, every value twice the mathematical transform's),
    // each turned into power decibels against 1.0 and raised to 0. Thread-safe.
    static std::vector<float> decibelSpectrum(const float *samples);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setup();
    // At most `length` samples of the block; keep is the block where the plot may keep it,
    // else none.
    void feedBlock(
        QZAudioFloatBuffer *buffer, qint64 length, const std::shared_ptr<QZAudioFloatBuffer> &keep);
    void feed(const float *samples, qint64 count, double sampleRate,
        const std::shared_ptr<QZAudioFloatBuffer> &keep, QZAudioFloatBuffer *block);
    void delayClearDataBuffer(const std::shared_ptr<QZAudioFloatBuffer> &buffer);
    void park(const std::shared_ptr<QZAudioFloatBuffer> &buffer);

    float m_maxFrequency = 8000.0f;
    float m_minFrequency = 1200.0f;
    quint64 m_numOfBins = 0;
    double m_padding = 0.1;
    double m_gain = 3.0;
    float m_gravity = 1.0f;
    QColor m_gradientStart;
    QColor m_gradientEnd;

    std::vector<float> m_dataBuffer; // kN samples, then the spectrum of the last full buffer
    quint64 m_bufferCapacity = kN;
    quint64 m_index = 0;
    std::vector<float> m_heightsByFrequency;
    std::vector<float> m_speeds;
    std::vector<float> m_times;

    QList<std::shared_ptr<QZAudioFloatBuffer>> m_dataBuffLists;
    int m_heldBlocks = 0;
    QTimer m_timer;
    // Lets the delayed clears know whether the plot still lives.
    std::shared_ptr<bool> m_alive;
};
