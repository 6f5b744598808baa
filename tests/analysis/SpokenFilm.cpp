/*
 * Makes 75-second test clips with espeak-ng and ffmpeg and keeps them in the build tree, so that
 * later calls only look them up. The spoken clip starts as a silent sample buffer into which each
 * sentence is copied at a computed time; those times go to a side file and are read back from it.
 * The noisy clip is mixed from the spoken one and shares its times, while the tone clip stands
 * alone. Each clip has its own lock file and is encoded under a temporary name, then renamed.
 */
#include "SpokenFilm.h"

#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include <cstring>

namespace {

const char* const Sentences[] = {
    "Dzień dobry, jak się masz?",
    "Wczoraj padał deszcz przez cały dzień.",
    "Nie wiem, gdzie są moje klucze.",
    "Pociąg odjeżdża o siódmej rano.",
    "Kto zostawił otwarte okno?",
    "Musimy porozmawiać o jutrze.",
    "To była bardzo długa noc.",
    "Zadzwoń do mnie po obiedzie.",
    "Kawa jest już zimna.",
    "Czy słyszysz ten dźwięk?",
    "Idziemy razem do kina.",
    "Ten film trwa dwie godziny.",
};

constexpr int SpeechRate = 22050; // espeak-ng's own rate

// The 16-bit samples of a WAV file espeak-ng wrote (the "data" chunk).
std::vector<int16_t> ReadWavSamples(const QByteArray& Wav) {
    // Chunks follow the 12 bytes of RIFF, size and WAVE; the loop condition keeps the 8-byte chunk
    // header within the data.
    for (qsizetype P = 12; P + 8 <= Wav.size();) {
        uint32_t Size;
        std::memcpy(&Size, Wav.constData() + P + 4, 4);
        if (Wav.mid(P, 4) == "data") {
            // The declared size may exceed what the file holds, so it is cut to the bytes present;
            // halving drops an odd last byte.
            const qsizetype Bytes = std::min<qsizetype>(Size, Wav.size() - P - 8);
            std::vector<int16_t> Samples(size_t(Bytes / 2));
            std::memcpy(Samples.data(), Wav.constData() + P + 8, Samples.size() * 2);
            return Samples;
        }
        // RIFF chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        P += 8 + qsizetype(Size) + (Size & 1);
    }
    return {};
}

// Mono 16-bit PCM. The RIFF size counts what follows it: 4 for WAVE, 24 for the fmt chunk and 8
// for the data header make 36, plus the samples.
QByteArray WavFile(const std::vector<int16_t>& Samples) {
    auto U32 = [](uint32_t V) { return QByteArray(reinterpret_cast<const char*>(&V), 4); };
    auto U16 = [](uint16_t V) { return QByteArray(reinterpret_cast<const char*>(&V), 2); };
    const uint32_t Bytes = uint32_t(Samples.size() * 2);
    QByteArray Out = "RIFF" + U32(36 + Bytes) + "WAVEfmt " + U32(16) + U16(1) + U16(1) +
                     U32(SpeechRate) + U32(SpeechRate * 2) + U16(2) + U16(16) + "data" + U32(Bytes);
    Out.append(reinterpret_cast<const char*>(Samples.data()), Bytes);
    return Out;
}

// Rounds to whole milliseconds before splitting, so 59.9996 s becomes 00:01:00,000 and not 59
// seconds with 1000 milliseconds. T must not be negative, or the fields would carry signs.
QString SrtTime(double T) {
    const qint64 Ms = qRound64(T * 1000.0);
    return QString::asprintf("%02lld:%02lld:%02lld,%03lld", Ms / 3600000, Ms / 60000 % 60,
                             Ms / 1000 % 60, Ms % 1000);
}

} // namespace

// Cues are numbered from 1. A start of 2.3 with Scale 1.04 and Shift 0.5 is written as
// 00:00:02,892. Times and text go in through one arg call, so a percent sign with a digit in the
// text is not taken for a place marker.
QByteArray SubRip(const std::vector<TSpoken>& Lines, double Scale, double Shift) {
    QString Out;
    for (size_t I = 0; I < Lines.size(); ++I)
        Out += QStringLiteral("%1\r\n%2 --> %3\r\n%4\r\n\r\n")
                   .arg(I + 1)
                   .arg(SrtTime(Lines[I].Start * Scale + Shift),
                        SrtTime(Lines[I].End * Scale + Shift), Lines[I].Text);
    return Out.toUtf8();
}

namespace {

QString MediaDir() {
    QDir Dir(QStringLiteral(ZORVI_BINARY_DIR "/test-media"));
    Dir.mkpath(QStringLiteral("."));
    return Dir.path();
}

} // namespace

// The spoken lines are kept beside the film, one "start<TAB>end<TAB>text" line each.
TSpokenFilm SpokenFilm() {
    TSpokenFilm Film;
    Film.Path = MediaDir() + QStringLiteral("/spoken_polish_75s.mp4");
    const QString Lines = Film.Path + QStringLiteral(".lines");
    QLockFile Lock(Film.Path + QStringLiteral(".lock"));
    // Synthesis and encoding may outlast QLockFile's default of 30 seconds, after which a waiting
    // process could take the lock for stale.
    Lock.setStaleLockTime(120000);
    Lock.lock();
    if (!QFileInfo::exists(Film.Path) || !QFileInfo::exists(Lines)) {
        QTemporaryDir Work;
        const double Seconds = 75.0;
        std::vector<int16_t> Sound(size_t(Seconds * SpeechRate), 0);
        std::vector<TSpoken> Spoken;
        unsigned Pause = 12345; // a fixed sequence of pauses
        // Stops once a line ends at 66 s or later. The longest pause is 3.499 s, so the last line
        // starts before 69.5 s and has over 5.5 s of film left.
        for (int I = 0; Spoken.empty() || Spoken.back().End < Seconds - 9.0; ++I) {
            const QString Text = QString::fromUtf8(Sentences[I % std::size(Sentences)]);
            const QString Wav = Work.filePath(QStringLiteral("line.wav"));
            if (TestUtil::RunProgram(QStringLiteral("espeak-ng"),
                                     {"-v", "pl", "-s", "170", "-w", Wav, Text}) != 0)
                return {};
            const std::vector<int16_t> Samples = ReadWavSamples(TestUtil::ReadFile(Wav));
            Pause = Pause * 1103515245u + 12345u;
            // The remainder is 0 to 2899 milliseconds: an upper half of 30000 leaves 1000, a pause
            // of 1.6 s.
            const double Start =
                Spoken.empty() ? 2.3 : Spoken.back().End + 0.6 + (Pause >> 16) % 2900 / 1000.0;
            const auto First = size_t(Start * SpeechRate);
            for (size_t K = 0; K < Samples.size() && First + K < Sound.size(); ++K)
                Sound[First + K] = Samples[K];
            // The end follows from the sample count: 44100 samples after a start of 2.3 s end at
            // 4.3 s.
            Spoken.push_back({Start, Start + double(Samples.size()) / SpeechRate, Text});
        }
        const QString Wav = Work.filePath(QStringLiteral("sound.wav"));
        // ffmpeg picks the container by the extension, so the temporary name also ends in .mp4.
        const QString Part = Film.Path + QStringLiteral(".part.mp4");
        if (!TestUtil::WriteFile(Wav, WavFile(Sound)) ||
            TestUtil::RunProgram(
                QStringLiteral("ffmpeg"),
                {"-y", "-v", "error", "-f", "lavfi", "-i",
                 QStringLiteral("testsrc2=size=160x120:rate=10:duration=%1").arg(Seconds), "-i",
                 Wav, "-c:v", "mpeg4", "-c:a", "aac", "-shortest", Part}) != 0 ||
            !QFile::rename(Part, Film.Path))
            return {};
        QString Table;
        for (const TSpoken& L : Spoken)
            Table += QStringLiteral("%1\t%2\t%3\n")
                         .arg(L.Start, 0, 'f', 6)
                         .arg(L.End, 0, 'f', 6)
                         .arg(L.Text);
        if (!TestUtil::WriteFile(Lines, Table.toUtf8()))
            return {};
    }
    // Also read back right after a build, so the first caller gets the same rounded times as later
    // ones.
    for (const QString& Line :
         QString::fromUtf8(TestUtil::ReadFile(Lines)).split('\n', Qt::SkipEmptyParts)) {
        const QStringList Fields = Line.split('\t');
        Film.Lines.push_back({Fields[0].toDouble(), Fields[1].toDouble(), Fields[2]});
    }
    return Film;
}

TSpokenFilm NoisySpokenFilm() {
    TSpokenFilm Film = SpokenFilm();
    if (Film.Path.isEmpty())
        return {};
    const QString Path = MediaDir() + QStringLiteral("/spoken_polish_over_noise_75s.mp4");
    QLockFile Lock(Path + QStringLiteral(".lock"));
    Lock.lock();
    const QString Part = Path + QStringLiteral(".part.mp4");
    // normalize=0 keeps the speech at its own level instead of scaling down all four inputs, and
    // the fixed seed repeats the same noise.
    if (!QFileInfo::exists(Path) &&
        (TestUtil::RunProgram(QStringLiteral("ffmpeg"),
                              {"-y",
                               "-v",
                               "error",
                               "-i",
                               Film.Path,
                               "-f",
                               "lavfi",
                               "-i",
                               "anoisesrc=a=0.2:r=22050:c=pink:d=75:seed=5",
                               "-f",
                               "lavfi",
                               "-i",
                               "sine=f=220:r=22050:d=75",
                               "-f",
                               "lavfi",
                               "-i",
                               "sine=f=330:r=22050:d=75",
                               "-filter_complex",
                               "[0:a][1][2][3]amix=inputs=4:normalize=0",
                               "-map",
                               "0:v",
                               "-c:v",
                               "copy",
                               "-c:a",
                               "aac",
                               Part}) != 0 ||
         !QFile::rename(Part, Path)))
        return {};
    // Mixing does not move the speech, so the lines of the clean film still hold.
    Film.Path = Path;
    return Film;
}

QString ToneFilm() {
    const QString Path = MediaDir() + QStringLiteral("/tone_and_noise_75s.mp4");
    QLockFile Lock(Path + QStringLiteral(".lock"));
    Lock.lock();
    const QString Part = Path + QStringLiteral(".part.mp4");
    // An existing clip short-circuits the condition; a failed encoding or rename yields an empty
    // path.
    if (!QFileInfo::exists(Path) &&
        (TestUtil::RunProgram(QStringLiteral("ffmpeg"),
                              {"-y",
                               "-v",
                               "error",
                               "-f",
                               "lavfi",
                               "-i",
                               "testsrc2=size=160x120:rate=10:duration=75",
                               "-f",
                               "lavfi",
                               "-i",
                               "sine=f=440:r=22050:d=75",
                               "-f",
                               "lavfi",
                               "-i",
                               "anoisesrc=a=0.1:r=22050:c=pink:d=75",
                               "-filter_complex",
                               "[1][2]amix=inputs=2",
                               "-c:v",
                               "mpeg4",
                               "-c:a",
                               "aac",
                               Part}) != 0 ||
         !QFile::rename(Part, Path)))
        return {};
    return Path;
}
