#pragma once

// What the tests of a real run of the executable share: a tone to record, and a look into the
// defaults file for the recordings it lists.

#include "tests/capture/TonePlayback.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>

#include <atomic>
#include <string>
#include <thread>

namespace AppRunSupport {

// Whether the value holds the text anywhere in its arrays, maps and nested archives.
inline bool holdsText(const QCborValue &value, const QString &text)
{
    if (value.isString())
        return value.toString() == text;
    if (value.isByteArray()) {
        const QCborValue inner = QCborValue::fromCbor(value.toByteArray());
        return !inner.isInvalid() && holdsText(inner, text);
    }
    if (value.isArray()) {
        for (const QCborValue &item : value.toArray())
            if (holdsText(item, text))
                return true;
    }
    if (value.isMap()) {
        for (auto it = value.toMap().constBegin(); it != value.toMap().constEnd(); ++it)
            if (holdsText(it.value(), text))
                return true;
    }
    return false;
}

// A tone into the test sink for as long as it lives, one second at a time.
class Tone
{
public:
    Tone()
        : m_thread([this] {
            const QByteArray sink = qgetenv("STILLCAST_TEST_SINK");
            while (!m_stop && !sink.isEmpty())
                m_error = TonePlayback::playTone(sink.toStdString(), 1.0);
        })
    { }
    ~Tone()
    {
        m_stop = true;
        m_thread.join();
    }
    Tone(const Tone &) = delete;
    Tone &operator=(const Tone &) = delete;

private:
    std::atomic<bool> m_stop { false };
    std::string m_error;
    std::thread m_thread;
};

} // namespace AppRunSupport
