#pragma once
// The buffered reader of TAviFix, shared by the files of the engine.
#include "avirepair/AviFix.h"
#include "avirepair/AviFixInternal.h"
#include "avirepair/RepairJournal.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// Reads the file through a window of ReadWindow bytes, so that the walk costs one
// system call per window rather than one per 12-byte header, and reads a cold file in
// the kernel's sequential read-ahead. Position may lie anywhere; reads stop at the end
// of the file.
class TAviFix::TReader {
public:
    explicit TReader(int Fd) : FFd(Fd), FWindow(ReadWindow) {
        FSize = AviFixInternal::FileSizeOf(Fd);
        // The walk goes front to back: the kernel may read ahead as far as it likes.
        ::posix_fadvise(Fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }

    qint64 Size() const { return FSize; }
    qint64 Position = 0;

    // Copies up to Count bytes from Position on and advances; gives the bytes read.
    qint64 Read(void* Buffer, qint64 Count) {
        qint64 n = Peek(Position, Buffer, Count);
        Position += n;
        return n;
    }

    // Copies up to Count bytes from At without moving.
    qint64 Peek(qint64 At, void* Buffer, qint64 Count) {
        if (At < 0 || At >= FSize || Count <= 0)
            return 0;
        Count = qMin(Count, FSize - At);
        if (At >= FStart && At + Count <= FStart + FLength) {
            std::memcpy(Buffer, FWindow.data() + (At - FStart), size_t(Count));
            return Count;
        }
        FWalked.store(At, std::memory_order_relaxed);
        if (Count > qint64(FWindow.size()))
            return RepairJournal::ReadAt(FFd, Buffer, Count, At);
        FStart = At;
        FLength = RepairJournal::ReadAt(FFd, FWindow.data(), qMin<qint64>(FWindow.size(), FSize - At), At);
        const qint64 n = qMin(Count, FLength);
        std::memcpy(Buffer, FWindow.data(), size_t(qMax<qint64>(n, 0)));
        return qMax<qint64>(n, 0);
    }

    // The walk reads a few bytes per chunk, moving forward through [From, To). Reading
    // those pages one at a time from a cold disk would cost a seek each; so a helper
    // thread reads the film data sequentially in large blocks, a little ahead of the walk
    // (blocks already in the page cache are only looked up, through a mapping whose pages
    // are never touched).
    void StartReadAhead(qint64 From, qint64 To) {
        StopReadAhead();
        FStop = false;
        FWalked = From;
        FAhead = std::thread([this, From, To] { ReadAhead(From, qMin(To, FSize)); });
    }
    void StopReadAhead() {
        FStop = true;
        if (FAhead.joinable())
            FAhead.join();
    }
    ~TReader() { StopReadAhead(); }

    // After the file was written or resized.
    void Invalidate() {
        FLength = 0;
        FSize = AviFixInternal::FileSizeOf(FFd);
    }

private:
    static constexpr qint64 AheadBlock = qint64(4) << 20;
    static constexpr qint64 AheadLead = qint64(64) << 20;  // how far ahead of the walk

    void ReadAhead(qint64 From, qint64 To) {
        const long page = ::sysconf(_SC_PAGESIZE);
        void* map = To > 0 ? ::mmap(nullptr, size_t(To), PROT_READ, MAP_SHARED, FFd, 0) : MAP_FAILED;
        std::vector<unsigned char> resident(size_t(AheadBlock / page) + 1);
        std::vector<char> scratch;
        for (qint64 at = From / page * page; at < To && !FStop; at += AheadBlock) {
            while (!FStop && at > FWalked.load(std::memory_order_relaxed) + AheadLead)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            // What the walk has jumped over (the data of a large JUNK chunk) is not needed.
            at = qMax(at, FWalked.load(std::memory_order_relaxed) / page * page);
            if (at >= To)
                break;
            const qint64 n = qMin(AheadBlock, To - at);
            if (map != MAP_FAILED &&
                ::mincore(static_cast<char*>(map) + at, size_t(n), resident.data()) == 0 &&
                std::all_of(resident.begin(), resident.begin() + (n + page - 1) / page,
                            [](unsigned char R) { return (R & 1) != 0; }))
                continue;
            // Read as cat reads: sequential reads let the kernel's read-ahead grow to
            // its full size (readahead(2) would be capped at the device's window).
            if (scratch.empty())
                scratch.resize(size_t(AheadBlock));
            RepairJournal::ReadAt(FFd, scratch.data(), n, at);
        }
        if (map != MAP_FAILED)
            ::munmap(map, size_t(To));
    }

    std::thread FAhead;
    std::atomic<bool> FStop{false};
    std::atomic<qint64> FWalked{0};  // where the walk reads; set by the walk's thread

    int FFd;
    qint64 FSize = 0;
    std::vector<uchar> FWindow;
    qint64 FStart = 0;
    qint64 FLength = 0;
};

