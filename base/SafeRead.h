#pragma once
// Opening and reading files whose names come from outside (settings, language and registry
// files, subtitles, repair journals, films to repair). A name can point at a FIFO, a device
// or a file of any size: the file is opened without blocking, kept only when it is a
// regular file, and read only up to a cap suited to it. Anything else is a failure with a
// reason, so the caller can say so and keep its defaults or its previous state.
//
// Thread safe (no state).
#include <QByteArray>
#include <QString>

namespace SafeRead {

inline constexpr qint64 MiB = qint64(1) << 20;
// Settings, language and registry files.
inline constexpr qint64 ProfileFileCap = 16 * MiB;
// Subtitle files.
inline constexpr qint64 SubtitleFileCap = 256 * MiB;

enum class TStatus {
    Ok,
    Missing,    // no such file (or a name component is not a folder)
    NotRegular, // a FIFO, device, socket or folder
    TooLarge,   // larger than the cap
    Failed,     // open or read failed; Errno says why
};

struct TResult {
    TStatus Status = TStatus::Ok;
    int Errno = 0;    // for Missing and Failed
    qint64 Cap = 0;   // for TooLarge: the cap that was exceeded, in bytes
    bool Ok() const { return Status == TStatus::Ok; }
    // The reason in the system's words, for messages: strerror, or "Not a regular file",
    // or "File larger than 16 MB". Empty for Ok.
    QString Text() const;
};

// Opens Path with Flags (O_RDONLY or O_RDWR; O_CLOEXEC and O_NOCTTY are added) without
// waiting for a FIFO's writer or a device, and keeps it only when it is a regular file.
// The descriptor returned is in blocking mode. -1 (and Result saying why) otherwise.
int OpenRegular(const QString& Path, int Flags, TResult& Result);

// Reads the whole regular file Path into Data, provided it holds at most Cap bytes (also
// when it grows while being read). Data is empty on failure.
TResult ReadRegular(const QString& Path, qint64 Cap, QByteArray& Data);

// Whether A and B name one file (device and inode, links followed), so that an output
// never replaces an input given under another name or through a link. False when either
// does not exist.
bool SameFile(const QString& A, const QString& B);

} // namespace SafeRead
