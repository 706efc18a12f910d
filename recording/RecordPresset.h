#pragma once

#include "platform/Guarded.h"
#include "platform/ScreenGeometry.h"
#include "recording/RecordDefines.h"

#include <QCborMap>
#include <QMetaType>
#include <QString>

#include <memory>

class RecordRegionInfo;

// The description of one recording run: what is recorded, where, with which devices, where
// the webcam picture sits, where the output goes, and the run's state and stop flags. One
// object is shared by the manager, the run and its observers for the whole run; presets are
// never copied. Every accessor is thread-safe: the run writes the state, the output path and
// the stop flags from its queues while the main thread reads them.
class RecordPresset
{
public:
    // The defaults of a new preset: a screen recording with system sound, microphone and
    // cursor, no webcam, 30 fps, 8000 kbit/s, "mp4", state 0.
    RecordPresset();
    virtual ~RecordPresset();
    RecordPresset(const RecordPresset &) = delete;
    RecordPresset &operator=(const RecordPresset &) = delete;

    static std::shared_ptr<RecordPresset> init() { return std::make_shared<RecordPresset>(); }

    qint64 state() const; // RecordSessionState
    void setState(qint64 state);
    qint64 taskType() const; // RecordTaskType
    void setTaskType(qint64 taskType);
    qint64 type() const; // RecordActionType
    void setType(qint64 type);

    bool isRecordScreen() const;
    void setIsRecordScreen(bool record);
    bool isRecordSystemAudio() const;
    void setIsRecordSystemAudio(bool record);
    bool isRecordMicrophoneAudio() const;
    void setIsRecordMicrophoneAudio(bool record);
    bool isRecordCamera() const;
    void setIsRecordCamera(bool record);
    bool isRecordMouse() const;
    void setIsRecordMouse(bool record);

    // nullptr when the screen is not recorded.
    std::shared_ptr<RecordRegionInfo> regionInfo() const;
    void setRegionInfo(const std::shared_ptr<RecordRegionInfo> &regionInfo);

    // The devices as they were when the run was built; a null text for none.
    QString systemAudioDeviceName() const;
    void setSystemAudioDeviceName(const QString &name);
    float systemAudioDeviceVolume() const;
    void setSystemAudioDeviceVolume(float volume);
    QString microAudioDeviceName() const;
    void setMicroAudioDeviceName(const QString &name);
    float microAudioDeviceVolume() const;
    void setMicroAudioDeviceVolume(float volume);

    QString cameraId() const; // a null text for none
    void setCameraId(const QString &cameraId);
    ScreenSize cameraResolution() const; // points
    void setCameraResolution(const ScreenSize &size);
    qint64 cameraRelativeLocation() const; // CameraRelativeLocation
    void setCameraRelativeLocation(qint64 location);

    QString outputFilePath() const; // a null text until a run or part starts
    void setOutputFilePath(const QString &path);
    qint32 frameRate() const;
    void setFrameRate(qint32 frameRate);
    qint32 bitRate() const; // kbit/s, as chosen in the settings
    void setBitRate(qint32 bitRate);
    QString quality() const;
    void setQuality(const QString &quality);
    // "mp4", or "m4a" once a sound-only run has named its file; a null text after decoding.
    QString outputFileType() const;
    void setOutputFileType(const QString &type);

    // The run was ended by the automatic stop; the current part by the automatic split.
    bool isStopByAuto() const;
    void setIsStopByAuto(bool stop);
    bool isStopByAutoSplit() const;
    void setIsStopByAutoSplit(bool stop);

    // Keyed coding under "record.presset.*". Output type, split flag and the scheduled
    // fields are not archived; decoding starts from an empty preset, not from the defaults.
    static QString archiveClassName() { return QStringLiteral("RecordPresset"); }
    QCborMap encodeWithCoder() const;
    static std::shared_ptr<RecordPresset> initWithCoder(const QCborMap &fields);

    // The multi-line text the recorder set-up writes to the log.
    QString description() const;

protected:
    struct Empty
    {
    };
    // Every field zero, NO or none.
    explicit RecordPresset(Empty);
    void decodeFields(const QCborMap &fields);

private:
    struct Fields
    {
        qint64 state = 0;
        qint64 taskType = 0;
        qint64 type = 0;
        bool isRecordScreen = false;
        bool isRecordSystemAudio = false;
        bool isRecordMicrophoneAudio = false;
        bool isRecordCamera = false;
        bool isRecordMouse = false;
        std::shared_ptr<RecordRegionInfo> regionInfo;
        QString systemAudioDeviceName;
        float systemAudioDeviceVolume = 0;
        QString microAudioDeviceName;
        float microAudioDeviceVolume = 0;
        QString cameraId;
        ScreenSize cameraResolution;
        qint64 cameraRelativeLocation = 0;
        QString outputFilePath;
        qint32 frameRate = 0;
        qint32 bitRate = 0;
        QString quality;
        QString outputFileType;
        bool isStopByAuto = false;
        bool isStopByAutoSplit = false;
    };
    mutable Guarded<Fields> m_fields;
};

Q_DECLARE_METATYPE(std::shared_ptr<RecordPresset>)
