#include "analysis/SpeechActivity.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

using TComplex = std::complex<float>;

// A band stands out where it is this far above its floor, dB.
constexpr float AboveFloor = 9.0f;
// The shape change is measured over the bands this far above their floors, dB: lower than
// AboveFloor, so that speech over loud noise, where few bands stand far out, still counts.
constexpr float MovingFloor = 6.0f;
// A step is a candidate with at least this many bands standing out.
constexpr int FewestBands = 3;
// The spectrum moves as speech does where the median shape change of the 150 ms around a
// step reaches this, dB per 20 ms.
constexpr float SpeechMotion = 3.0f;
constexpr int MotionReach = 7; // steps each side of the median
// Speech runs closer than this are one run; shorter runs are clicks.
constexpr int JoinGap = 10, ShortestRun = 8;
// How far a run is widened onto the candidates at its edges, steps.
constexpr int Widen = 6;

// The 256-point FFT: bit-reversed order and twiddle factors, built once.
struct TFft {
    static constexpr int N = 256;
    int Reverse[N];
    TComplex W[N / 2];
    TFft() {
        for (int I = 0; I < N; ++I) {
            int R = 0;
            for (int B = 0; B < 8; ++B)
                R |= ((I >> B) & 1) << (7 - B);
            Reverse[I] = R;
        }
        for (int K = 0; K < N / 2; ++K)
            W[K] = std::polar(1.0f, float(-2.0 * std::numbers::pi * K / N));
    }
    void Run(TComplex* Data) const {
        for (int I = 0; I < N; ++I)
            if (I < Reverse[I])
                std::swap(Data[I], Data[Reverse[I]]);
        for (int Len = 2; Len <= N; Len <<= 1) {
            const int Half = Len / 2, Stride = N / Len;
            for (int I = 0; I < N; I += Len)
                for (int K = 0; K < Half; ++K) {
                    const TComplex V = Data[I + K + Half] * W[K * Stride];
                    Data[I + K + Half] = Data[I + K] - V;
                    Data[I + K] += V;
                }
        }
    }
};

const TFft& Fft() {
    static const TFft Instance;
    return Instance;
}

constexpr int BlockRing = 64; // blocks of floor minima kept

} // namespace

TSpeechActivity::TSpeechActivity()
    : FEnergy(size_t(Ring) * Bands), FBlockMin(size_t(BlockRing) * Bands, HUGE_VALF), FFlux(Ring),
      FActive(Ring), FHann(Window) {
    for (int I = 0; I < Window; ++I)
        FHann[size_t(I)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (I + 0.5) / Window));
    // Step K's window is centred on the middle of its 10 ms: it starts 88 samples before
    // the step, which for the first steps is before the sound.
    FPending.assign(size_t(Window / 2 - StepSamples / 2), 0.0f);
    FHead = -(long long)FPending.size();
}

void TSpeechActivity::Feed(const float* Samples, size_t Count) {
    FPending.insert(FPending.end(), Samples, Samples + Count);
    // Steps are analysed two at a time (two real windows share one complex transform).
    size_t Used = 0;
    while (Used + StepSamples + Window <= FPending.size()) {
        Analyse(FPending.data() + Used, FPending.data() + Used + StepSamples);
        Used += 2 * StepSamples;
    }
    FPending.erase(FPending.begin(), FPending.begin() + std::ptrdiff_t(Used));
    FHead += (long long)Used;
    // Steps are judged once the floor around them is known.
    while (FJudged + Delay < FSteps)
        Judge(FJudged++);
}

std::vector<uint8_t> TSpeechActivity::Finish() {
    const long long Total = FHead + (long long)FPending.size(); // samples of sound fed
    const long long Steps = std::max(0LL, (Total + StepSamples - 1) / StepSamples);
    FPending.resize(FPending.size() + Window + 2 * StepSamples, 0.0f);
    size_t Used = 0;
    while (FSteps < Steps) {
        Analyse(FPending.data() + Used, FPending.data() + Used + StepSamples);
        Used += 2 * StepSamples;
    }
    FSteps = Steps; // the second of the last pair may be past the end
    while (FJudged < FSteps)
        Judge(FJudged++);
    FPending.clear();
    return std::move(FOut);
}

// The energies of two consecutive steps, whose windows start at Frame and Frame2.
void TSpeechActivity::Analyse(const float* Frame, const float* Frame2) {
    TComplex Data[Window];
    for (int I = 0; I < Window; ++I)
        Data[I] = TComplex(Frame[I] * FHann[size_t(I)], Frame2[I] * FHann[size_t(I)]);
    Fft().Run(Data);
    for (int Which = 0; Which < 2; ++Which) {
        const long long Step = FSteps++;
        float* E = &FEnergy[size_t(Step & (Ring - 1)) * Bands];
        for (int B = 0; B < Bands; ++B) {
            double Sum = 0.0;
            for (int K = 8 + 8 * B; K < 16 + 8 * B; ++K) {
                // The two real spectra out of one: (Z[k] ± conj Z[N-k]) / 2.
                const TComplex Z = Data[K], Zm = std::conj(Data[(Window - K) % Window]);
                const TComplex X = Which == 0 ? (Z + Zm) * 0.5f : (Z - Zm) * TComplex(0.0f, -0.5f);
                Sum += double(std::norm(X));
            }
            E[B] = float(10.0 * std::log10(Sum + 1e-10));
        }
        // The smoothed energy two steps back is complete now: it joins its block's minimum.
        const long long S = Step - 2;
        if (S >= 0) {
            float* Min = &FBlockMin[size_t((S / FloorBlock) % BlockRing) * Bands];
            if (S % FloorBlock == 0)
                std::fill(Min, Min + Bands, HUGE_VALF);
            for (int B = 0; B < Bands; ++B) {
                float Mean = 0.0f;
                int Count = 0;
                for (long long J = std::max(0LL, S - 2); J <= Step; ++J, ++Count)
                    Mean += FEnergy[size_t(J & (Ring - 1)) * Bands + size_t(B)];
                Min[B] = std::min(Min[B], Mean / float(Count));
            }
        }
    }
}

// The quietest the band was in the blocks around Step (those analysed).
float TSpeechActivity::Floor(int Band, long long Step) const {
    const long long Block = Step / FloorBlock;
    const long long Last = std::max(0LL, (FSteps - 3) / FloorBlock);
    float Min = HUGE_VALF;
    for (long long J = std::max(0LL, Block - FloorReach); J <= std::min(Last, Block + FloorReach);
         ++J)
        Min = std::min(Min, FBlockMin[size_t(J % BlockRing) * Bands + size_t(Band)]);
    return Min;
}

// Stage one for the step MotionReach ahead (bands standing out, shape change), stage two
// (the median change around it) for Step itself.
void TSpeechActivity::Judge(long long Step) {
    auto Prepare = [&](long long K) {
        const size_t R = size_t(K & (Ring - 1));
        const float* E = &FEnergy[R * Bands];
        const float* Before = &FEnergy[size_t(std::max(0LL, K - 2) & (Ring - 1)) * Bands];
        float Diff[Bands];
        int Active = 0, Moving = 0, Faint = 0;
        float Mean = 0.0f;
        for (int B = 0; B < Bands; ++B) {
            const float Base = this->Floor(B, K);
            const float Floor = Base + AboveFloor;
            Active += E[B] > Floor;
            Faint += E[B] > Base + MovingFloor;
            if (E[B] > Base + MovingFloor || Before[B] > Base + MovingFloor) {
                Diff[Moving++] = E[B] - Before[B];
                Mean += E[B] - Before[B];
            }
        }
        float Flux = 0.0f;
        if (Moving >= 2) {
            Mean /= float(Moving);
            for (int I = 0; I < Moving; ++I)
                Flux += std::fabs(Diff[I] - Mean);
            Flux /= float(Moving);
        }
        FActive[R] = uint8_t(Active | (Faint >= FewestBands ? 0x80 : 0));
        FFlux[R] = Flux;
    };
    if (Step == 0)
        for (long long K = 0; K < MotionReach && K < FSteps; ++K)
            Prepare(K);
    if (Step + MotionReach < FSteps)
        Prepare(Step + MotionReach);
    float Around[2 * MotionReach + 1];
    int Count = 0;
    for (long long K = std::max(0LL, Step - MotionReach);
         K <= std::min(FSteps - 1, Step + MotionReach); ++K)
        Around[Count++] = FFlux[size_t(K & (Ring - 1))];
    std::nth_element(Around, Around + Count / 2, Around + Count);
    const uint8_t Bands = FActive[size_t(Step & (Ring - 1))];
    uint8_t Verdict = (Bands & 0x7f) >= FewestBands ? Candidate : 0;
    if (Bands & 0x80)
        Verdict |= Faint;
    if (Around[Count / 2] >= SpeechMotion)
        Verdict |= Moving;
    FOut.push_back(Verdict);
}

void TSpeechActivity::Resolve(std::vector<uint8_t>& Steps) {
    const size_t N = Steps.size();
    constexpr uint8_t Core = Candidate | Moving, Speech = 8;
    size_t I = 0;
    while (I < N) {
        while (I < N && (Steps[I] & Core) != Core)
            ++I;
        if (I == N)
            break;
        const size_t Begin = I;
        size_t End = I; // one past the last core step of the run
        for (;;) {
            while (I < N && (Steps[I] & Core) == Core)
                ++I;
            End = I;
            size_t Gap = I;
            while (Gap < N && (Steps[Gap] & Core) != Core && Gap - I <= JoinGap)
                ++Gap;
            if (Gap == N || (Steps[Gap] & Core) != Core)
                break;
            I = Gap;
        }
        I = End;
        if (End - Begin < ShortestRun)
            continue;
        size_t From = Begin, To = End;
        while (From > 0 && Begin - From < Widen && (Steps[From - 1] & (Candidate | Faint)))
            --From;
        while (To < N && To - End < Widen && (Steps[To] & (Candidate | Faint)))
            ++To;
        for (size_t K = From; K < To; ++K)
            Steps[K] |= Speech;
    }
    for (uint8_t& S : Steps)
        S = (S & Speech) ? 1 : 0;
}

std::vector<uint8_t> JoinSpeechParts(std::vector<TSpeechPart>& Parts, size_t Steps,
                                     long long Settle) {
    std::vector<uint8_t> Out(Steps, 0);
    for (size_t P = 0; P < Parts.size(); ++P) {
        const long long From = P == 0 ? 0 : Parts[P].First + Settle;
        const long long To = P + 1 < Parts.size() ? Parts[P + 1].First + Settle : (long long)Steps;
        for (long long K = std::max(0LL, From); K < std::min(To, (long long)Steps); ++K) {
            const long long Index = K - Parts[P].First;
            if (Index >= 0 && Index < (long long)Parts[P].Raw.size())
                Out[size_t(K)] = Parts[P].Raw[size_t(Index)];
        }
        std::vector<uint8_t>().swap(Parts[P].Raw);
    }
    TSpeechActivity::Resolve(Out);
    return Out;
}
