#include "subtitles/CaptionAlign.h"

#include "subtitles/TextCaptionList.h"


#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

const double CaptionRatios[9] = {
    1.0,         25.0 / 23.976, 23.976 / 25.0, 24.0 / 23.976, 23.976 / 24.0,
    25.0 / 24.0, 24.0 / 25.0,   30.0 / 25.0,   25.0 / 30.0,
};

namespace {

using TComplex = std::complex<double>;

// exp(-2πik/N) for k < N/2: the twiddle factors of every pass of an FFT of size N, each
// computed directly so that rounding does not pile up over a million points.
std::vector<TComplex> Twiddles(size_t N) {
    std::vector<TComplex> W(N / 2);
    for (size_t K = 0; K < W.size(); ++K)
        W[K] = std::polar(1.0, -2.0 * std::numbers::pi * double(K) / double(N));
    return W;
}

// In-place iterative radix-2 FFT; Data.size() is a power of two and W its Twiddles. The
// inverse is without the 1/N.
void Fft(std::vector<TComplex>& Data, const std::vector<TComplex>& W, bool Inverse) {
    const size_t N = Data.size();
    for (size_t I = 1, J = 0; I < N; ++I) {
        size_t Bit = N >> 1;
        for (; J & Bit; Bit >>= 1)
            J ^= Bit;
        J ^= Bit;
        if (I < J)
            std::swap(Data[I], Data[J]);
    }
    for (size_t Len = 2; Len <= N; Len <<= 1) {
        const size_t Half = Len / 2, Stride = N / Len;
        for (size_t I = 0; I < N; I += Len)
            for (size_t K = 0; K < Half; ++K) {
                const TComplex T = Inverse ? std::conj(W[K * Stride]) : W[K * Stride];
                const TComplex U = Data[I + K];
                const TComplex V = Data[I + K + Half] * T;
                Data[I + K] = U + V;
                Data[I + K + Half] = U - V;
            }
    }
}

// An onset train centred on its mean, so that the correlation measures agreement beyond
// what the number of phrases or subtitles alone would give; its norm beside it.
struct TCentred {
    std::vector<double> Values;
    double Norm = 0.0;
};

TCentred Centre(std::vector<double> Values) {
    TCentred Result;
    if (Values.empty())
        return Result;
    double Mean = 0.0;
    for (double V : Values)
        Mean += V;
    Mean /= double(Values.size());
    double Sum = 0.0;
    for (double& V : Values) {
        V -= Mean;
        Sum += V * V;
    }
    Result.Values = std::move(Values);
    Result.Norm = std::sqrt(Sum);
    return Result;
}

// Spread of each onset in the onset trains, seconds: about the precision with which a
// subtitle's start follows the first word spoken.
constexpr double OnsetSpread = 0.1;
// Speech runs closer than this are one phrase; a phrase starts after a longer pause.
constexpr double PhrasePause = 0.25;
// Shorter voiced runs (a click, a door) start no phrase.
constexpr double ShortestPhrase = 0.1;

// Adds a bell of width OnsetSpread centred on Position (in steps) to Train.
void AddOnset(std::vector<double>& Train, double Position, double Step) {
    const double Sigma = OnsetSpread / Step;
    const long long Reach = (long long)std::ceil(3.0 * Sigma);
    const long long Centre = std::llround(Position);
    for (long long I = Centre - Reach; I <= Centre + Reach; ++I)
        if (I >= 0 && I < (long long)Train.size()) {
            const double D = (double(I) - Position) / Sigma;
            Train[size_t(I)] += std::exp(-0.5 * D * D);
        }
}

// Where the phrases of the speech signal start, in steps.
std::vector<size_t> PhraseStarts(const std::vector<uint8_t>& Speech, double Step) {
    const size_t Pause = size_t(std::lround(PhrasePause / Step));
    const size_t Shortest = size_t(std::lround(ShortestPhrase / Step));
    std::vector<size_t> Starts;
    size_t I = 0;
    const size_t N = Speech.size();
    while (I < N) {
        while (I < N && !Speech[I])
            ++I;
        if (I == N)
            break;
        // A phrase: voiced runs separated by gaps shorter than Pause.
        const size_t Begin = I;
        size_t End = I;
        while (I < N) {
            while (I < N && Speech[I])
                ++I;
            End = I;
            size_t Gap = I;
            while (Gap < N && !Speech[Gap] && Gap - I < Pause)
                ++Gap;
            if (Gap == N || !Speech[Gap])
                break;
            I = Gap;
        }
        if (End - Begin >= Shortest)
            Starts.push_back(Begin);
        I = End;
    }
    return Starts;
}

// The subtitles' start train for one ratio on the step grid, starting at time Origin
// (a margin before the earliest scaled start, or before 0).
struct TCaptionSignal {
    TCentred Signal;
    double Origin = 0.0;
};

TCaptionSignal CaptionSignal(const std::vector<double>& Starts, double Ratio, double Step) {
    TCaptionSignal Result;
    const auto [First, Last] = std::minmax_element(Starts.begin(), Starts.end());
    const double Margin = 4.0 * OnsetSpread; // room for the bells at both ends
    Result.Origin = std::floor((std::min(0.0, *First * Ratio) - Margin) / Step) * Step;
    std::vector<double> Train(size_t(std::ceil((*Last * Ratio + Margin - Result.Origin) / Step)) +
                              1);
    for (double Start : Starts)
        AddOnset(Train, (Start * Ratio - Result.Origin) / Step, Step);
    Result.Signal = Centre(std::move(Train));
    return Result;
}

struct TPeak {
    double Score = -2.0; // normalised correlation
    double Offset = 0.0; // seconds
    double Ratio = 1.0;
};

// Peaks kept per ratio, each the best lag outside the others' neighbourhoods.
constexpr int PeaksPerRatio = 8;
// Two matches closer than this everywhere on the film are the same match, seconds.
constexpr double SameMatch = 1.0;

// The best lags of Correlation (circular, length L, lags -(CaptionLength-1)..SpeechLength-1
// in steps), best first, each at least SameMatch from the ones before it.
std::vector<TPeak> BestLags(std::vector<double>& Correlation, size_t SpeechLength,
                            size_t CaptionLength, double Norm, const TCaptionSignal& Captions,
                            double Ratio, double Step) {
    const long long L = (long long)Correlation.size();
    const long long Apart = std::llround(SameMatch / Step);
    // Lag K >= 0 is at index K, lag -K at L - K; the lags outside the two signals' reach
    // are never candidates.
    for (long long I = (long long)SpeechLength; I <= L - (long long)CaptionLength; ++I)
        Correlation[size_t(I)] = -HUGE_VAL;
    std::vector<TPeak> Peaks;
    for (int P = 0; P < PeaksPerRatio; ++P) {
        const auto Top = std::max_element(Correlation.begin(), Correlation.end());
        if (*Top == -HUGE_VAL)
            break;
        const long long Index = Top - Correlation.begin();
        const long long Lag = Index < (long long)SpeechLength ? Index : Index - L;
        Peaks.push_back({*Top / Norm, double(Lag) * Step - Captions.Origin, Ratio});
        for (long long I = Lag - Apart; I <= Lag + Apart; ++I)
            Correlation[size_t((I + L) % L)] = -HUGE_VAL;
    }
    return Peaks;
}

// Whether two matches put some subtitle between First and Last (subtitle times) more
// than SameMatch apart.
bool Differ(const TPeak& A, const TPeak& B, double First, double Last) {
    auto Gap = [&](double T) { return std::fabs((A.Ratio - B.Ratio) * T + A.Offset - B.Offset); };
    return std::max(Gap(First), Gap(Last)) > SameMatch;
}

} // namespace

std::vector<double> CaptionStarts(const TFilmCaptionList& List) {
    std::vector<double> Starts;
    Starts.reserve(size_t(List.Count()));
    for (int I = 0; I < List.Count(); ++I)
        Starts.push_back(List.Items(I)->FStartTime);
    return Starts;
}

TCaptionMatch MatchCaptionsToSpeech(const std::vector<double>& AllStarts,
                                    const std::vector<uint8_t>& Speech, double Step) {
    TCaptionMatch Result;
    if (!(Step > 0.0))
        return Result;
    // A subtitle a whole film length before the film or two after it (a stray line, a
    // "-1" hour read as 65535) matches nothing and would only make the trains huge.
    const double Length = double(Speech.size()) * Step;
    std::vector<double> Starts;
    for (double T : AllStarts)
        if (T >= -Length && T <= 2.0 * Length)
            Starts.push_back(T);
    if (Starts.empty() || Speech.empty())
        return Result;
    std::vector<double> VoiceTrain(Speech.size(), 0.0);
    for (size_t Start : PhraseStarts(Speech, Step))
        AddOnset(VoiceTrain, double(Start), Step);
    const TCentred Voice = Centre(std::move(VoiceTrain));
    if (Voice.Norm == 0.0)
        return Result;

    constexpr size_t RatioCount = std::size(CaptionRatios);
    TCaptionSignal Captions[RatioCount];
    size_t Longest = 0;
    for (size_t R = 0; R < RatioCount; ++R) {
        Captions[R] = CaptionSignal(Starts, CaptionRatios[R], Step);
        Longest = std::max(Longest, Captions[R].Signal.Values.size());
    }
    size_t L = 1;
    while (L < Voice.Values.size() + Longest)
        L <<= 1;

    std::vector<TComplex> VoiceSpectrum(L);
    for (size_t I = 0; I < Voice.Values.size(); ++I)
        VoiceSpectrum[I] = Voice.Values[I];
    const std::vector<TComplex> W = Twiddles(L);
    Fft(VoiceSpectrum, W, false);

    // Two real caption signals share one complex transform (one as the real part, one as
    // the imaginary part), and so do their two real correlations on the way back.
    std::vector<TPeak> Peaks;
    std::vector<TComplex> Work(L), Product(L);
    std::vector<double> Correlation(L);
    for (size_t R = 0; R < RatioCount; R += 2) {
        const bool Pair = R + 1 < RatioCount;
        std::fill(Work.begin(), Work.end(), TComplex());
        for (size_t I = 0; I < Captions[R].Signal.Values.size(); ++I)
            Work[I].real(Captions[R].Signal.Values[I]);
        if (Pair)
            for (size_t I = 0; I < Captions[R + 1].Signal.Values.size(); ++I)
                Work[I].imag(Captions[R + 1].Signal.Values[I]);
        Fft(Work, W, false);
        for (size_t K = 0; K < L; ++K) {
            const TComplex Z = Work[K], Zm = std::conj(Work[(L - K) % L]);
            const TComplex A = (Z + Zm) * 0.5;                 // spectrum of the first
            const TComplex B = (Z - Zm) * TComplex(0.0, -0.5); // spectrum of the second
            // V·conj(A) and V·conj(B) are spectra of real signals: pack them as X + iY.
            Product[K] = VoiceSpectrum[K] * std::conj(A) +
                         TComplex(0.0, 1.0) * VoiceSpectrum[K] * std::conj(B);
        }
        Fft(Product, W, true);
        for (size_t Q = 0; Q < (Pair ? 2u : 1u); ++Q) {
            const TCaptionSignal& C = Captions[R + Q];
            if (C.Signal.Norm == 0.0)
                continue;
            for (size_t K = 0; K < L; ++K)
                Correlation[K] = (Q == 0 ? Product[K].real() : Product[K].imag()) / double(L);
            const std::vector<TPeak> Found =
                BestLags(Correlation, Voice.Values.size(), C.Signal.Values.size(),
                         Voice.Norm * C.Signal.Norm, C, CaptionRatios[R + Q], Step);
            Peaks.insert(Peaks.end(), Found.begin(), Found.end());
        }
    }
    if (Peaks.empty())
        return Result;
    // The best match, and how far it stands above the best match that differs from it:
    // with subtitles that follow the speech one mapping stands out; without, the best is
    // only the luckiest of many chance agreements and others come close.
    std::stable_sort(Peaks.begin(), Peaks.end(),
                     [](const TPeak& A, const TPeak& B) { return A.Score > B.Score; });
    const TPeak& Best = Peaks.front();
    const auto [FirstStart, LastStart] = std::minmax_element(Starts.begin(), Starts.end());
    double Rival = 0.0;
    for (const TPeak& P : Peaks)
        if (Differ(P, Best, *FirstStart, *LastStart)) {
            Rival = std::max(0.0, P.Score);
            break;
        }
    if (Best.Score <= 0.0)
        return Result;
    Result.Ratio = Best.Ratio;
    Result.Offset = Best.Offset;
    Result.Confidence = std::clamp(Best.Score - Rival, 0.0, 1.0);
    return Result;
}
