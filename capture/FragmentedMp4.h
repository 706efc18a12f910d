#pragma once

#include <QString>

#include <chrono>

// Recordings are written as fragmented MP4: an empty index at the front and the samples in
// short fragments, each with an index of its own, so that the file plays up to its last
// fragment whatever becomes of the process. A normal end rewrites it as a plain MP4 (one index
// for the whole file) by copying its packets, so that it seeks and reports its length in every
// player. Any thread; no state of its own.
namespace FragmentedMp4 {

// Each fragment holds at most this much: what a kill loses is the fragment being gathered plus
// the picture encoder's delay (its look-ahead and frame threads, about 0.6 s at 30 fps), which
// the sound waits for. Shorter fragments cost index boxes (some hundred bytes each) and write
// calls; longer ones lose more than the second a user may lose.
constexpr std::chrono::microseconds kFragmentDuration { 250000 };

// The muxer options that make a fragmented file, for avformat_write_header.
const char *muxerFlags();

enum class Layout {
    Missing, // no file at the path
    NotMp4, // not an ISO media file, or its header is cut short
    Fragmented, // an empty index with fragments: not finished
    Finished, // one index for the whole file
};
// Reads the boxes of the file's head only; cheap on any size of file.
Layout layoutOf(const QString &path);

// Whether the file holds at least one whole picture or sound packet that a player can read:
// a file cut before its first fragment holds none, and plays as nothing.
bool holdsCompletePacket(const QString &path);

// After a failed write (a full disk): cuts the file back to the end of its last whole
// fragment, so that a fragment cut short is not read as damaged packets at the end. True when
// the file ends with whole boxes after it (cut or not).
bool cutIncompleteFragment(const QString &path);

struct Result
{
    bool finished = false;
    QString error; // for the log and for people, when not finished
    int code = 0; // the library's code of the failure (an AVERROR)
    qint64 packetCount = 0; // packets in the finished file
};

// Rewrites a fragmented file at the path as a plain MP4 (M4A for an .m4a path) in its place:
// the packets are copied into a hidden file beside it, which is renamed over the original. A
// fragment cut short by a kill is left out. When anything fails (a full disk) the original stays as
// it was, still playable, and the hidden file is removed.
Result finishFile(const QString &path);

} // namespace FragmentedMp4
