/*
 * Makes the test films by running espeak-ng and ffmpeg, and keeps them in one folder so that later
 * calls only look them up. SpokenFilm(Length) lays the spoken sentences into a silent buffer and
 * records when each one sounds; the noisy, music, surround and cut films send that film's sound
 * through Remix and reuse its lines. Each film has a lock file, held from the look-up until the
 * film is ready, and is written under a ".part" name that is renamed at the end. A process that
 * finds the final name therefore finds a whole film. A tool that fails gives an empty path.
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

// Spoken in this order and then from the top again. A changed sentence changes its length and so
// moves the start of every later one.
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

// ReadWavSamples does not look at the rate in the header, so all times are worked out from this
// number: a phrase of 44100 samples counts as 2 s.
constexpr int SpeechRate = 22050; // espeak-ng's own rate

// The 16-bit samples of a WAV file espeak-ng wrote (the "data" chunk).
std::vector<int16_t> ReadWavSamples(const QByteArray& Wav) {
    // The first 12 bytes are "RIFF", a size and "WAVE"; the chunks follow. The condition makes
    // sure that a chunk's 8-byte header can be read.
    for (qsizetype P = 12; P + 8 <= Wav.size();) {
        uint32_t Size;
        // Copied because the four bytes need not be aligned. They are little-endian in the file
        // and taken as they are, so the machine must be little-endian too.
        std::memcpy(&Size, Wav.constData() + P + 4, 4);
        if (Wav.mid(P, 4) == "data") {
            // The size in the header may be larger than what the file holds, so it is limited to
            // the bytes left. The division by 2 below drops an odd last byte.
            const qsizetype Bytes = std::min<qsizetype>(Size, Wav.size() - P - 8);
            std::vector<int16_t> Samples(size_t(Bytes / 2));
            std::memcpy(Samples.data(), Wav.constData() + P + 8, Samples.size() * 2);
            return Samples;
        }
        // A chunk of odd size is followed by a padding byte: 5 bytes of content move P by 8 + 5 +
        // 1 = 14.
        P += 8 + qsizetype(Size) + (Size & 1);
    }
    return {};
}

// Mono 16-bit PCM with a 44-byte header. The RIFF size leaves out its own 8 bytes, hence 36 +
// Bytes: one second of sound is 44100 bytes and gives 44136.
QByteArray WavFile(const std::vector<int16_t>& Samples) {
    auto U32 = [](uint32_t V) { return QByteArray(reinterpret_cast<const char*>(&V), 4); };
    auto U16 = [](uint16_t V) { return QByteArray(reinterpret_cast<const char*>(&V), 2); };
    const uint32_t Bytes = uint32_t(Samples.size() * 2);
    QByteArray Out = "RIFF" + U32(36 + Bytes) + "WAVEfmt " + U32(16) + U16(1) + U16(1) +
                     U32(SpeechRate) + U32(SpeechRate * 2) + U16(2) + U16(16) + "data" + U32(Bytes);
    Out.append(reinterpret_cast<const char*>(Samples.data()), Bytes);
    return Out;
}

QString SrtTime(double T) {
    // Rounded once, before the split into fields, so that 59.9996 s becomes 00:01:00,000 and not
    // 59 s with 1000 ms. T must not be negative.
    const qint64 Ms = qRound64(T * 1000.0);
    return QString::asprintf("%02lld:%02lld:%02lld,%03lld", Ms / 3600000, Ms / 60000 % 60,
                             Ms / 1000 % 60, Ms % 1000);
}

} // namespace

QByteArray SubRip(const std::vector<TSpoken>& Lines, double Scale, double Shift) {
    QString Out;
    // Scale comes before Shift: 10 s at 23.976 / 25 and -1.8 is written as 9.590 - 1.8 = 7.790 s.
    // The times and the text go in with a single arg call, so a "%" in a text is not taken for a
    // place marker.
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
TSpokenFilm SpokenFilm(int Length) {
    TSpokenFilm Film;
    Film.Path = MediaDir() + QStringLiteral("/spoken_polish_%1s.mp4").arg(Length);
    const QString Lines = Film.Path + QStringLiteral(".lines");
    QLockFile Lock(Film.Path + QStringLiteral(".lock"));
    // QLockFile takes a lock older than this for abandoned, by default after 30 s. Too short a
    // time would let a waiting process start on the same part file while the first is still at
    // work.
    Lock.setStaleLockTime(120000);
    Lock.lock();
    if (!QFileInfo::exists(Film.Path) || !QFileInfo::exists(Lines)) {
        QTemporaryDir Work;
        const double Seconds = Length;
        // Silence for the whole film, 75 × 22050 = 1653750 samples for the usual one; the pauses
        // are what the phrases leave untouched.
        std::vector<int16_t> Sound(size_t(Seconds * SpeechRate), 0);
        std::vector<TSpoken> Spoken;
        unsigned Pause = 12345; // a fixed sequence of pauses
        // Ends when the last phrase stops less than 9 s before the end. In a 75-s film a new one
        // is begun only after an end before 66 s, so it starts before 69.5 s and has over 5 s of
        // room. The check for empty comes first because back() needs an element.
        for (int I = 0; Spoken.empty() || Spoken.back().End < Seconds - 9.0; ++I) {
            const QString Text = QString::fromUtf8(Sentences[I % std::size(Sentences)]);
            const QString Wav = Work.filePath(QStringLiteral("line.wav"));
            if (TestUtil::RunProgram(QStringLiteral("espeak-ng"),
                                     {"-v", "pl", "-s", "170", "-w", Wav, Text}) != 0)
                return {};
            const std::vector<int16_t> Samples = ReadWavSamples(TestUtil::ReadFile(Wav));
            // Unsigned arithmetic wraps round, which the sequence relies on. The start value is
            // fixed, so the film has the same pauses wherever it is made.
            Pause = Pause * 1103515245u + 12345u;
            // The upper bits are used because the low ones of such a sequence repeat quickly. The
            // remainder is 0 to 2899 ms, so a pause lasts 0.6 to 3.499 s.
            const double Start =
                Spoken.empty() ? 2.3 : Spoken.back().End + 0.6 + (Pause >> 16) % 2900 / 1000.0;
            const auto First = size_t(Start * SpeechRate);
            // The second condition keeps a phrase from being written past the end of the buffer.
            for (size_t K = 0; K < Samples.size() && First + K < Sound.size(); ++K)
                Sound[First + K] = Samples[K];
            Spoken.push_back({Start, Start + double(Samples.size()) / SpeechRate, Text});
        }
        const QString Wav = Work.filePath(QStringLiteral("sound.wav"));
        // The name still ends in .mp4 because ffmpeg chooses the container by the extension.
        const QString Part = Film.Path + QStringLiteral(".part.mp4");
        // The steps stop at the first failure and the rename is last, so the film gets its final
        // name only after ffmpeg has ended with 0.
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
    // Read from the file even when the film has just been made, so that the first caller and the
    // later ones get the same times, rounded to six decimals.
    for (const QString& Line :
         QString::fromUtf8(TestUtil::ReadFile(Lines)).split('\n', Qt::SkipEmptyParts)) {
        const QStringList Fields = Line.split('\t');
        Film.Lines.push_back({Fields[0].toDouble(), Fields[1].toDouble(), Fields[2]});
    }
    return Film;
}

namespace {

// Film Name made once by ffmpeg from Base (input 0) and the lavfi sources given, with
// Filter making [a] (the sound) and Encoding the sound's codec; Base's pictures copied.
QString Remix(const QString& Base, const QString& Name, const QStringList& Sources,
              const QString& Filter, const QStringList& Encoding) {
    // A film is known by Name alone: with a Filter changed and Name kept, the old film is
    // returned.
    const QString Path = MediaDir() + QLatin1Char('/') + Name;
    QLockFile Lock(Path + QStringLiteral(".lock"));
    Lock.setStaleLockTime(120000);
    Lock.lock();
    if (QFileInfo::exists(Path))
        return Path;
    // suffix() takes what follows the last dot, so "5.1" in a name does no harm and a .mkv film
    // stays Matroska.
    const QString Part = Path + QStringLiteral(".part.") + QFileInfo(Name).suffix();
    QStringList Args{"-y", "-v", "error", "-i", Base};
    // The sources become inputs 1, 2 and so on in list order, the numbers by which Filter refers
    // to them.
    for (const QString& Source : Sources)
        Args << "-f" << "lavfi" << "-i" << Source;
    // The explicit maps keep Base's own sound out of the result. Encoding must stand before Part,
    // as ffmpeg applies options to the output named after them.
    Args << "-filter_complex" << Filter << "-map" << "0:v" << "-map" << "[a]" << "-c:v" << "copy"
         << Encoding << Part;
    if (TestUtil::RunProgram(QStringLiteral("ffmpeg"), Args) != 0 || !QFile::rename(Part, Path))
        return {};
    return Path;
}

// Music made numerically: three-note chords with their harmonics, a new chord every
// 0.8 s, each struck and then held (aevalsrc's expression).
const char* const Chords =
    "aevalsrc='st(0,220*pow(2,mod(floor(t/0.8)*7,12)/12));st(1,0.6+0.4*exp(-4*mod(t,0.8)));"
    "ld(1)*(sin(2*PI*t*ld(0))+0.5*sin(4*PI*t*ld(0))+0.25*sin(6*PI*t*ld(0))"
    "+sin(2*PI*t*ld(0)*1.26)+0.5*sin(4*PI*t*ld(0)*1.26)"
    "+sin(2*PI*t*ld(0)*1.498)+0.5*sin(4*PI*t*ld(0)*1.498))':s=22050:d=%1";
// A drum beat: a kick every half second, a hi-hat between, a snare every second.
const char* const Drums =
    "aevalsrc='sin(2*PI*60*t)*exp(-20*mod(t,0.5))+(random(0)*2-1)*exp(-60*mod(t+0.25,0.5))*0.5"
    "+(random(1)*2-1)*exp(-15*mod(t-0.5,1))*0.8':s=22050:d=%1";

} // namespace

TSpokenFilm SpokenFilm() {
    return SpokenFilm(75);
}

TSpokenFilm NoisySpokenFilm() {
    TSpokenFilm Film = SpokenFilm();
    if (Film.Path.isEmpty())
        return {};
    // With normalize=0 the inputs are added at their own levels; otherwise each of the four would
    // be divided by 4 and the speech would lose 12 dB. Mixing moves nothing in time, so the lines
    // still hold.
    Film.Path = Remix(Film.Path, QStringLiteral("spoken_polish_over_noise_75s.mp4"),
                      {"anoisesrc=a=0.2:r=22050:c=pink:d=75:seed=5", "sine=f=220:r=22050:d=75",
                       "sine=f=330:r=22050:d=75"},
                      QStringLiteral("[0:a][1][2][3]amix=inputs=4:normalize=0[a]"), {"-c:a", "aac"});
    return Film.Path.isEmpty() ? TSpokenFilm{} : Film;
}

TSpokenFilm MusicSpokenFilm() {
    TSpokenFilm Film = SpokenFilm();
    if (Film.Path.isEmpty())
        return {};
    // The chords' level is 0.64 of full scale RMS: at 0.011 they are 20 dB under the
    // speech (about -22 dBFS while someone speaks).
    Film.Path = Remix(Film.Path, QStringLiteral("spoken_polish_over_music_75s.mp4"),
                      {QString::fromLatin1(Chords).arg(75)},
                      QStringLiteral("[1]volume=0.011[m];[0:a][m]amix=inputs=2:normalize=0[a]"),
                      {"-c:a", "aac"});
    return Film.Path.isEmpty() ? TSpokenFilm{} : Film;
}

// amerge numbers the channels in the order of its inputs, so [c], the speech, is c2 and pan makes
// it the centre. The aformat steps give the six streams one rate and sample format, and asplit is
// there because a label can be used only once.
TSpokenFilm SurroundSpokenFilm() {
    TSpokenFilm Film = SpokenFilm();
    if (Film.Path.isEmpty())
        return {};
    // Music and drums as loud as the speech beside it: mixed down, they would drown it.
    Film.Path = Remix(
        Film.Path, QStringLiteral("spoken_polish_5.1_75s_v2.mkv"),
        {QString::fromLatin1(Chords).arg(75), QString::fromLatin1(Drums).arg(75),
         "anoisesrc=a=0.05:r=22050:c=pink:d=75:seed=9"},
        QStringLiteral("[0:a]aformat=fltp:22050:mono[c];[1]volume=0.08,aformat=fltp:22050:mono,"
                       "asplit[l][r];[2]volume=0.1,aformat=fltp:22050:mono[lfe];"
                       "[3]aformat=fltp:22050:mono,asplit[sl][sr];"
                       "[l][r][c][lfe][sl][sr]amerge=inputs=6,"
                       "pan=5.1(side)|FL=c0|FR=c1|FC=c2|LFE=c3|SL=c4|SR=c5[a]"),
        {"-c:a", "ac3", "-b:a", "384k"});
    return Film.Path.isEmpty() ? TSpokenFilm{} : Film;
}

// Only the sound is cut; the pictures are copied at full length. asetpts counts the times anew
// from the samples kept, which closes the gap: with At 45 and Cut 5, what was heard at 52 s is
// heard at 47 s.
TSpokenFilm CutSpokenFilm(double At, double Cut) {
    TSpokenFilm Long = SpokenFilm(150);
    if (Long.Path.isEmpty())
        return {};
    TSpokenFilm Film;
    Film.Path = Remix(Long.Path, QStringLiteral("spoken_polish_150s_cut_%1s_at_%2s.mp4").arg(Cut).arg(At),
                      {},
                      QStringLiteral("[0:a]aselect='not(between(t,%1,%2))',asetpts=N/SR/TB[a]")
                          .arg(At)
                          .arg(At + Cut),
                      {"-c:a", "aac"});
    if (Film.Path.isEmpty())
        return {};
    // For the cut from 45 to 50 s, a line from 44 to 46 s touches it and is left out, while one
    // from 52 to 54 s becomes 47 to 49 s.
    for (const TSpoken& L : Long.Lines)
        if (L.End <= At)
            Film.Lines.push_back(L);
        else if (L.Start >= At + Cut)
            Film.Lines.push_back({L.Start - Cut, L.End - Cut, L.Text});
    return Film;
}

QString ToneFilm() {
    const QString Path = MediaDir() + QStringLiteral("/tone_and_noise_75s.mp4");
    QLockFile Lock(Path + QStringLiteral(".lock"));
    Lock.lock();
    const QString Part = Path + QStringLiteral(".part.mp4");
    // ffmpeg runs only when the film is missing, and the rename only when ffmpeg succeeded. A film
    // already there goes straight to the return of its path.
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
