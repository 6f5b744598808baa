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

using TComplex = std::complex<float>;

// exp(-2πik/N) for k < N/2: the twiddle factors of every pass of an FFT of size N, each
// computed directly so that rounding does not pile up over a million points.
std::vector<TComplex> Twiddles(size_t N) {
    std::vector<TComplex> W(N / 2);
    for (size_t K = 0; K < W.size(); ++K)
        W[K] = TComplex(std::polar(1.0, -2.0 * std::numbers::pi * double(K) / double(N)));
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
                // The product spelled out: std::complex's operator* checks for NaNs and
                // infinities, which costs several times the arithmetic.
                const float Wr = W[K * Stride].real();
                const float Wi = Inverse ? -W[K * Stride].imag() : W[K * Stride].imag();
                const TComplex X = Data[I + K + Half];
                const TComplex V(X.real() * Wr - X.imag() * Wi, X.real() * Wi + X.imag() * Wr);
                const TComplex U = Data[I + K];
                Data[I + K] = U + V;
                Data[I + K + Half] = U - V;
            }
    }
}

// The speech of the film as the matching reads it: how much of any stretch is speech, from
// running sums over the steps (4 bytes a step).
class TSpeechTrack {
public:
    TSpeechTrack(const std::vector<uint8_t>& Speech, double Step) : FStep(Step) {
        FSum.resize(Speech.size() + 1);
        for (size_t I = 0; I < Speech.size(); ++I)
            FSum[I + 1] = FSum[I] + (Speech[I] ? 1u : 0u);
        FShare = Speech.empty() ? 0.0 : double(FSum.back()) / double(Speech.size());
    }
    // Steps of speech between film times A and B (A <= B, seconds); none outside the film.
    double Between(double A, double B) const {
        return double(FSum[Index(B)] - FSum[Index(A)]);
    }
    double Share() const { return FShare; } // of the whole film, 0..1
    double Step() const { return FStep; }
    double Length() const { return double(FSum.size() - 1) * FStep; }

private:
    size_t Index(double T) const {
        const double I = std::round(T / FStep);
        return I <= 0.0 ? 0 : I >= double(FSum.size() - 1) ? FSum.size() - 1 : size_t(I);
    }
    std::vector<uint32_t> FSum;
    double FStep;
    double FShare = 0.0;
};

// How a subtitle's start is judged: the speech in this long after it less the speech as
// long before it (someone starts to speak where it appears), seconds.
constexpr double OnsetReach = 0.4;
constexpr double OnsetWeight = 0.5; // beside the span's agreement
// Spans shorter than this say nothing beyond their starts, seconds.
constexpr double ShortestSpan = 0.3;

// The agreement of one subtitle, mapped to film times A..B, with the speech: the share of
// speech on screen above the film's share, and the change from silence to speech at its
// start; about 0 for a subtitle put anywhere, up to about 1 where it belongs.
double Agreement(const TSpeechTrack& Speech, double A, double B) {
    const double Reach = OnsetReach / Speech.Step();
    double Score = (Speech.Between(A, A + OnsetReach) - Speech.Between(A - OnsetReach, A)) / Reach;
    if (B - A < ShortestSpan)
        return Score;
    Score *= OnsetWeight;
    return Score + Speech.Between(A, B) / ((B - A) / Speech.Step()) - Speech.Share();
}

// The grid of the coarse search, seconds.
constexpr double CoarseCell = 0.1;

struct TCandidate {
    double Ratio = 1.0, Offset = 0.0;
    double Score = 0.0; // summed agreement of the subtitles
};

// The search's mild preference, for matches the evidence cannot tell apart: small offsets
// before large ones, the plain ratio before the others. A factor on the score.
double Prior(double Ratio, double Offset) {
    return (1.0 - 0.05 * std::fabs(Offset) / (std::fabs(Offset) + 60.0)) *
           (Ratio == 1.0 ? 1.0 : 0.99);
}

double Ranked(const TCandidate& C) {
    return C.Score * Prior(C.Ratio, C.Offset);
}

// Peaks kept per ratio, each the best lag outside the others' neighbourhoods, seconds.
constexpr int PeaksPerRatio = 8;
constexpr double PeaksApart = 2.0;
// Two matches closer than this everywhere on the subtitles are the same match, seconds.
constexpr double SameMatch = 1.0;

// The coarse search: for every ratio of the table the best few offsets, scored on the
// grid by one correlation of the speech (its share per cell, less the film's share) with
// the subtitles' kernels (a box over each span, a step at each start, so that the
// correlation is the summed agreement).
std::vector<TCandidate> CoarseSearch(const std::vector<TCaptionSpan>& Spans,
                                     const TSpeechTrack& Speech) {
    const double Cell = CoarseCell;
    const size_t VoiceCells = size_t(std::ceil(Speech.Length() / Cell));
    // Plain iterators, not a structured binding: the lambdas below capture them.
    const auto Extremes =
        std::minmax_element(Spans.begin(), Spans.end(), [](const auto& A, const auto& B) {
            return A.Start < B.Start;
        });
    const auto FirstSpan = Extremes.first, LastSpan = Extremes.second;
    double LastEnd = LastSpan->Start;
    // A plain copy: clang 14 cannot capture a structured binding in the lambda below.
    const double FirstStart = FirstSpan->Start;
    for (const TCaptionSpan& S : Spans)
        LastEnd = std::max(LastEnd, S.End);
    const double Margin = OnsetReach + Cell;
    // Every ratio's train fits in the longest one's cells.
    double Widest = 0.0;
    for (double R : CaptionRatios)
        Widest = std::max(Widest, (LastEnd - std::min(0.0, FirstSpan->Start)) * R);
    const size_t CaptionCells = size_t(std::ceil((Widest + 2.0 * Margin) / Cell)) + 2;
    size_t L = 1;
    while (L < VoiceCells + CaptionCells)
        L <<= 1;

    const std::vector<TComplex> W = Twiddles(L);
    std::vector<TComplex> Voice(L);
    for (size_t C = 0; C < VoiceCells; ++C)
        Voice[C] = float(Speech.Between(double(C) * Cell, double(C + 1) * Cell) *
                             Speech.Step() / Cell -
                         Speech.Share());
    Fft(Voice, W, false);

    // The kernels of one ratio's subtitles into the real or the imaginary part of Train,
    // cell 0 at film time Origin when the lag is 0.
    auto AddTrain = [&](std::vector<TComplex>& Train, double Ratio, bool Imaginary,
                        double& Origin) {
        Origin = std::floor((std::min(0.0, FirstStart * Ratio) - Margin) / Cell) * Cell;
        auto Add = [&](double From, double To, float Value) { // film times, cells covered
            const double A = (From - Origin) / Cell, B = (To - Origin) / Cell;
            for (auto C = size_t(std::max(0.0, std::floor(A))); double(C) < B && C < L; ++C) {
                const double Cover = std::min(B, double(C + 1)) - std::max(A, double(C));
                if (Cover <= 0.0)
                    continue;
                if (Imaginary)
                    Train[C] += TComplex(0.0f, Value * float(Cover));
                else
                    Train[C] += TComplex(Value * float(Cover), 0.0f);
            }
        };
        const float Step = float(Cell / OnsetReach);
        for (const TCaptionSpan& S : Spans) {
            const double A = S.Start * Ratio, B = S.End * Ratio;
            const bool Span = B - A >= ShortestSpan;
            const float Onset = Span ? float(OnsetWeight) * Step : Step;
            Add(A - OnsetReach, A, -Onset);
            Add(A, A + OnsetReach, Onset);
            if (Span)
                Add(A, B, float(Cell / (B - A)));
        }
    };

    std::vector<TCandidate> Found;
    std::vector<TComplex> Work(L);
    const long long Apart = std::llround(PeaksApart / Cell);
    constexpr size_t RatioCount = std::size(CaptionRatios);
    std::vector<float> Scores(L);
    for (size_t R = 0; R < RatioCount; R += 2) {
        const bool Pair = R + 1 < RatioCount;
        std::fill(Work.begin(), Work.end(), TComplex());
        double Origin[2] = {0.0, 0.0};
        AddTrain(Work, CaptionRatios[R], false, Origin[0]);
        if (Pair)
            AddTrain(Work, CaptionRatios[R + 1], true, Origin[1]);
        Fft(Work, W, false);
        // Two real trains share one transform; their two real correlations share the way
        // back: V·conj(A) + i·V·conj(B).
        for (size_t K = 0; K <= L / 2; ++K) {
            const size_t M = (L - K) % L;
            const TComplex ZK = Work[K], ZM = Work[M];
            auto Product = [&](TComplex Z, TComplex Mirror, const TComplex& V) {
                const TComplex A = (Z + std::conj(Mirror)) * 0.5f;
                const TComplex B = (Z - std::conj(Mirror)) * TComplex(0.0f, -0.5f);
                return V * std::conj(A) + TComplex(0.0f, 1.0f) * V * std::conj(B);
            };
            Work[K] = Product(ZK, ZM, Voice[K]);
            Work[M] = Product(ZM, ZK, Voice[M]);
        }
        Fft(Work, W, true);
        for (size_t Q = 0; Q < (Pair ? 2u : 1u); ++Q) {
            for (size_t K = 0; K < L; ++K)
                Scores[K] = (Q == 0 ? Work[K].real() : Work[K].imag()) / float(L);
            // Lag K >= 0 at index K, lag -K at L - K; lags beyond both trains' reach are
            // never candidates.
            for (size_t I = VoiceCells; I + CaptionCells <= L; ++I)
                Scores[I] = -HUGE_VALF;
            const double Ratio = CaptionRatios[R + Q];
            // Ranked by score and prior together.
            for (size_t I = 0; I < L; ++I) {
                const long long Lag = I < VoiceCells ? (long long)I : (long long)I - (long long)L;
                if (Scores[I] != -HUGE_VALF)
                    Scores[I] *= float(Prior(Ratio, double(Lag) * Cell - Origin[Q]));
            }
            for (int P = 0; P < PeaksPerRatio; ++P) {
                const size_t Best = size_t(std::max_element(Scores.begin(), Scores.end()) - Scores.begin());
                if (Scores[Best] == -HUGE_VALF)
                    break;
                const long long Lag = Best < VoiceCells ? (long long)Best : (long long)Best - (long long)L;
                const double Offset = double(Lag) * Cell - Origin[Q];
                Found.push_back({Ratio, Offset, double(Scores[Best]) / Prior(Ratio, Offset)});
                for (long long I = Lag - Apart; I <= Lag + Apart; ++I)
                    Scores[size_t((I + (long long)L) % (long long)L)] = -HUGE_VALF;
            }
        }
    }
    return Found;
}

// Summed agreement of the subtitles From..To under Ratio and Offset.
double Agreement(const std::vector<TCaptionSpan>& Spans, size_t From, size_t To,
                 const TSpeechTrack& Speech, double Ratio, double Offset) {
    double Sum = 0.0;
    for (size_t I = From; I < To; ++I)
        Sum += Agreement(Speech, Spans[I].Start * Ratio + Offset, Spans[I].End * Ratio + Offset);
    return Sum;
}

// The best offset within Reach of C's for subtitles From..To, to a step.
TCandidate FineOffset(const std::vector<TCaptionSpan>& Spans, size_t From, size_t To,
                      const TSpeechTrack& Speech, TCandidate C, double Reach) {
    const int Steps = int(std::ceil(Reach / Speech.Step()));
    TCandidate Best = C;
    Best.Score = -HUGE_VAL;
    for (int K = -Steps; K <= Steps; ++K) {
        const double Offset = C.Offset + K * Speech.Step();
        const double Score = Agreement(Spans, From, To, Speech, C.Ratio, Offset);
        if (Score * Prior(C.Ratio, Offset) > Best.Score * Prior(Best.Ratio, Best.Offset))
            Best = {C.Ratio, Offset, Score};
    }
    return Best;
}

// Whether a ratio beside the plainer one agrees clearly better with the speech (a release
// converted between unusual rates, 29.97/25), beyond what chance gives Count subtitles.
bool Clearly(double Better, double Worse, size_t Count) {
    return Better > Worse * 1.02 + 0.03 * double(Count);
}
constexpr double RatioReach = 0.003; // relative, each side of the table's ratio
constexpr double RatioStep = 0.0001;

// The best match near C: the offset to a step, the ratio around C's, pivoting on Middle
// (subtitle time) so that the subtitles there stay put while the ratio changes.
TCandidate Refine(const std::vector<TCaptionSpan>& Spans, const TSpeechTrack& Speech,
                  const TCandidate& C, double Middle) {
    const TCandidate Plain = FineOffset(Spans, 0, Spans.size(), Speech, C, 0.05);
    TCandidate Best = Plain;
    const int Ratios = int(std::lround(RatioReach / RatioStep));
    for (int K = -Ratios; K <= Ratios; ++K) {
        if (K == 0)
            continue;
        TCandidate Near = Plain;
        Near.Ratio = C.Ratio * (1.0 + K * RatioStep);
        Near.Offset = Plain.Offset + (C.Ratio - Near.Ratio) * Middle;
        const TCandidate Found = FineOffset(Spans, 0, Spans.size(), Speech, Near, 0.15);
        if (Found.Score > Best.Score)
            Best = Found;
    }
    return Clearly(Best.Score, Plain.Score, Spans.size()) ? Best : Plain;
}

// Whether two single matches put some subtitle between First and Last (subtitle times)
// more than SameMatch apart.
bool Differ(const TCandidate& A, const TCandidate& B, double First, double Last) {
    auto Gap = [&](double T) { return std::fabs((A.Ratio - B.Ratio) * T + A.Offset - B.Offset); };
    return std::max(Gap(First), Gap(Last)) > SameMatch;
}

// A split into parts must gain this much summed agreement: about that of four subtitles
// where they belong, and more with more subtitles, among which chance finds more runs that
// agree a little better elsewhere. There are no more parts than MostParts.
double SplitCost(size_t Count) {
    return 3.0 + 0.01 * double(Count);
}
constexpr int MostParts = 4;

struct TSplit {
    std::vector<size_t> Begin;   // first subtitle of each part
    std::vector<double> Offset;  // of each part
    double Score = 0.0;          // summed agreement less the cost of the splits
};

// The subtitles (sorted) cut into at most MostParts runs, each with one of Offsets, where
// that beats one offset for all by more than the splits cost.
TSplit Split(const std::vector<TCaptionSpan>& Spans, const TSpeechTrack& Speech, double Ratio,
             const std::vector<double>& Offsets) {
    const size_t N = Spans.size(), K = Offsets.size();
    const double Cost = SplitCost(N);
    // Best[p][k]: the best score of the subtitles so far in p + 1 parts, the last with
    // offset k; From records where each state came from.
    std::vector<double> Best(size_t(MostParts) * K, -HUGE_VAL), Next(Best.size());
    std::vector<uint8_t> From(N * Best.size()); // previous offset; high bit: a new part
    for (size_t I = 0; I < N; ++I) {
        for (size_t P = 0; P < size_t(MostParts); ++P)
            for (size_t J = 0; J < K; ++J) {
                const double Score =
                    Agreement(Speech, Spans[I].Start * Ratio + Offsets[J], Spans[I].End * Ratio + Offsets[J]);
                double Stay = I == 0 ? (P == 0 ? 0.0 : -HUGE_VAL) : Best[P * K + J];
                uint8_t Came = uint8_t(J);
                if (I > 0 && P > 0)
                    for (size_t Q = 0; Q < K; ++Q)
                        if (Q != J && Best[(P - 1) * K + Q] - Cost > Stay) {
                            Stay = Best[(P - 1) * K + Q] - Cost;
                            Came = uint8_t(0x80 | Q);
                        }
                Next[P * K + J] = Stay + Score;
                From[I * Best.size() + P * K + J] = Came;
            }
        Best.swap(Next);
    }
    size_t State = 0;
    for (size_t S = 1; S < Best.size(); ++S)
        if (Best[S] > Best[State])
            State = S;
    TSplit Result;
    Result.Score = Best[State];
    size_t P = State / K, J = State % K;
    std::vector<std::pair<size_t, double>> Parts;
    for (size_t I = N; I-- > 0;) {
        const uint8_t Came = From[I * Best.size() + P * K + J];
        if (Came & 0x80) {
            Parts.push_back({I, Offsets[J]});
            --P;
            J = Came & 0x7f;
        } else if (I == 0) {
            Parts.push_back({0, Offsets[J]});
        }
    }
    std::reverse(Parts.begin(), Parts.end());
    for (const auto& [Begin, Offset] : Parts) {
        Result.Begin.push_back(Begin);
        Result.Offset.push_back(Offset);
    }
    return Result;
}

} // namespace


double TCaptionMatch::OffsetAt(double T) const {
    double Shift = Offset;
    for (const TCaptionPart& P : Parts)
        if (P.From <= T || &P == &Parts.front())
            Shift = P.Offset;
    return Shift;
}

TCaptionMatch TCaptionMatch::Inverse() const {
    TCaptionMatch Back = *this;
    Back.Ratio = 1.0 / Ratio;
    Back.Offset = -Offset / Ratio;
    for (TCaptionPart& P : Back.Parts) {
        P.From = P.From * Ratio + P.Offset;
        P.Offset = -P.Offset / Ratio;
    }
    return Back;
}

bool CaptionRatePair(double Ratio, double& From, double& To) {
    static constexpr double Rates[] = {23.976, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0};
    for (double A : Rates)
        for (double B : Rates)
            if (A != B && std::fabs(A / B - Ratio) <= 2e-4 * Ratio) {
                From = A;
                To = B;
                return true;
            }
    return false;
}

std::vector<double> CaptionStarts(const TFilmCaptionList& List) {
    std::vector<double> Starts;
    Starts.reserve(size_t(List.Count()));
    for (int I = 0; I < List.Count(); ++I)
        Starts.push_back(List.Items(I)->FStartTime);
    return Starts;
}

std::vector<TCaptionSpan> CaptionSpans(const TFilmCaptionList& List) {
    std::vector<TCaptionSpan> Spans;
    Spans.reserve(size_t(List.Count()));
    for (int I = 0; I < List.Count(); ++I) {
        const TFilmCaptionData* E = List.Items(I);
        TCaptionSpan S{E->FStartTime, E->FStartTime};
        if (E->HasStopTime() && E->FStopTime > E->FStartTime) {
            S.End = E->FStopTime;
            if (I + 1 < List.Count() && List.Items(I + 1)->FStartTime > S.Start)
                S.End = std::min(S.End, List.Items(I + 1)->FStartTime);
        }
        Spans.push_back(S);
    }
    return Spans;
}

TCaptionMatch MatchCaptionsToSpeech(const std::vector<double>& Starts,
                                    const std::vector<uint8_t>& Speech, double Step) {
    std::vector<TCaptionSpan> Spans;
    Spans.reserve(Starts.size());
    for (double T : Starts)
        Spans.push_back({T, T});
    return MatchCaptionsToSpeech(Spans, Speech, Step);
}

TCaptionMatch MatchCaptionsToSpeech(const std::vector<TCaptionSpan>& AllSpans,
                                    const std::vector<uint8_t>& SpeechFlags, double Step) {
    TCaptionMatch Result;
    if (!(Step > 0.0) || SpeechFlags.empty())
        return Result;
    const TSpeechTrack Speech(SpeechFlags, Step);
    // A subtitle a whole film length before the film or two after it (a stray line, a
    // "-1" hour read as 65535) matches nothing and would only make the trains long.
    const double Length = Speech.Length();
    std::vector<TCaptionSpan> Spans;
    for (TCaptionSpan S : AllSpans)
        if (std::isfinite(S.Start) && S.Start >= -Length && S.Start <= 2.0 * Length) {
            if (!std::isfinite(S.End) || S.End < S.Start)
                S.End = S.Start;
            S.End = std::min(S.End, S.Start + Length);
            Spans.push_back(S);
        }
    // Without speech, or with speech throughout, nothing can be placed.
    if (Spans.empty() || Speech.Share() <= 0.0 || Speech.Share() >= 0.99)
        return Result;
    std::stable_sort(Spans.begin(), Spans.end(),
                     [](const TCaptionSpan& A, const TCaptionSpan& B) { return A.Start < B.Start; });
    const double First = Spans.front().Start, Last = Spans.back().Start;
    double Middle = 0.0;
    for (const TCaptionSpan& S : Spans)
        Middle += S.Start / double(Spans.size());

    std::vector<TCandidate> Coarse = CoarseSearch(Spans, Speech);
    if (Coarse.empty())
        return Result;
    std::stable_sort(Coarse.begin(), Coarse.end(),
                     [](const TCandidate& A, const TCandidate& B) { return Ranked(A) > Ranked(B); });
    // The few best are searched finely in offset, the best of them in ratio too.
    constexpr size_t Refined = 6;
    std::vector<TCandidate> Fine;
    for (size_t I = 0; I < Coarse.size() && Fine.size() < Refined; ++I) {
        bool Seen = false;
        for (const TCandidate& F : Fine)
            Seen |= !Differ(F, Coarse[I], First, Last);
        if (!Seen)
            Fine.push_back(FineOffset(Spans, 0, Spans.size(), Speech, Coarse[I], 0.25));
    }
    TCandidate Best = Refine(
        Spans, Speech,
        *std::max_element(Fine.begin(), Fine.end(),
                          [](const TCandidate& A, const TCandidate& B) { return Ranked(A) < Ranked(B); }),
        Middle);
    if (Best.Score <= 0.0)
        return Result;
    // Ratios the subtitles cannot tell apart (24/23.976 and 1 over a few minutes) are the
    // same match: the plainest of the table's ratios (in the table's order) that does as
    // well is the answer.
    for (double R : CaptionRatios) {
        if (R == Best.Ratio)
            break;
        const TCandidate Pivoted{R, Best.Offset + (Best.Ratio - R) * Middle, 0.0};
        if (Differ(Pivoted, Best, First, Last))
            continue;
        const TCandidate Plain = FineOffset(Spans, 0, Spans.size(), Speech, Pivoted, 0.1);
        if (!Clearly(Best.Score, Plain.Score, Spans.size())) {
            Best = Plain;
            break;
        }
    }

    // Parts: the offsets the coarse search found for the best's ratio (brought to its
    // fine ratio) are what each part may take.
    double Table = CaptionRatios[0];
    for (double R : CaptionRatios)
        if (std::fabs(R - Best.Ratio) < std::fabs(Table - Best.Ratio))
            Table = R;
    std::vector<double> Offsets{Best.Offset};
    for (const TCandidate& C : Coarse)
        if (C.Ratio == Table && Offsets.size() < 8) {
            TCandidate Moved = C;
            Moved.Ratio = Best.Ratio;
            Moved.Offset += (Table - Best.Ratio) * Middle;
            if (std::fabs(Moved.Offset - Best.Offset) > SameMatch)
                Offsets.push_back(FineOffset(Spans, 0, Spans.size(), Speech, Moved, 0.25).Offset);
        }
    const TSplit Parts = Split(Spans, Speech, Best.Ratio, Offsets);
    double Score = Best.Score;
    Result.Ratio = Best.Ratio;
    if (Parts.Begin.size() > 1 && Parts.Score > Best.Score) {
        Score = 0.0;
        for (size_t P = 0; P < Parts.Begin.size(); ++P) {
            const size_t From = Parts.Begin[P];
            const size_t To = P + 1 < Parts.Begin.size() ? Parts.Begin[P + 1] : Spans.size();
            const TCandidate Part = FineOffset(Spans, From, To, Speech,
                                               {Best.Ratio, Parts.Offset[P], 0.0}, 0.25);
            Result.Parts.push_back({P == 0 ? -HUGE_VAL : Spans[From].Start, Part.Offset, int(To - From)});
            Score += Part.Score;
        }
        Score -= SplitCost(Spans.size()) * double(Parts.Begin.size() - 1);
        // Parts that ended with the same offset are one part.
        std::vector<TCaptionPart> Joined;
        for (const TCaptionPart& P : Result.Parts)
            if (!Joined.empty() && std::fabs(Joined.back().Offset - P.Offset) < 2.0 * Step)
                Joined.back().Count += P.Count;
            else
                Joined.push_back(P);
        Result.Parts = std::move(Joined);
    }
    if (Result.Parts.size() <= 1)
        Result.Parts = {{-HUGE_VAL, Best.Offset, int(Spans.size())}};
    Result.Parts.front().From = First;
    const auto Largest = std::max_element(Result.Parts.begin(), Result.Parts.end(),
                                          [](const auto& A, const auto& B) { return A.Count < B.Count; });
    Result.Offset = Largest->Offset;

    // The rival: the best match of a single offset that puts some subtitle elsewhere than
    // every part of the answer does.
    double Rival = 0.0;
    auto Elsewhere = [&](const TCandidate& C) {
        for (const TCaptionPart& P : Result.Parts)
            if (!Differ(C, {Result.Ratio, P.Offset, 0.0}, First, Last))
                return false;
        return true;
    };
    for (const TCandidate& C : Fine)
        if (Elsewhere(C))
            Rival = std::max(Rival, C.Score);
    for (const TCandidate& C : Coarse)
        if (Elsewhere(C))
            Rival = std::max(Rival, C.Score);
    Result.Confidence = std::clamp((Score - Rival) / double(Spans.size()), 0.0, 1.0);
    // A film in parts: each part must stand out on its own subtitles too, above every other
    // offset found; parts picked from chance agreements do not.
    if (Result.Parts.size() > 1) {
        size_t From = 0;
        for (const TCaptionPart& P : Result.Parts) {
            const size_t To = From + size_t(P.Count);
            const TCandidate Own{Result.Ratio, P.Offset, 0.0};
            const double Mine = Agreement(Spans, From, To, Speech, Result.Ratio, P.Offset);
            double Other = 0.0;
            auto Against = [&](const TCandidate& C) {
                if (Differ(C, Own, Spans[From].Start, Spans[To - 1].Start))
                    Other = std::max(Other, Agreement(Spans, From, To, Speech, C.Ratio, C.Offset));
            };
            for (const TCandidate& C : Fine)
                Against(C);
            for (const TCandidate& C : Coarse)
                Against(C);
            Result.Confidence =
                std::min(Result.Confidence, std::max(0.0, (Mine - Other) / double(P.Count)));
            From = To;
        }
    }
    return Result;
}
