// Speed of the subtitle paths that run during playback, each against a peer:
//  1. render + region data of a two-line subtitle on a 1920-pixel screen, default font
//     (goal: median under 1.5 ms); peer: the same bitmap turned into a region by reading
//     pixels one by one and uniting one QRegion rectangle per run.
//  2. the search per timer tick over 10,000 entries during forward play (goal: under
//     1 us); peer: a search that scans from the first entry every time.
//  3. loading a 50,000-line file with sorting (goal: under 100 ms); peer: only reading
//     and decoding the file and splitting it into lines.
#include "subtitles/TextCaptionList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRegion>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

template <typename TFn> double MedianMs(int Runs, TFn&& Fn) {
    std::vector<double> Times;
    Times.reserve(size_t(Runs));
    for (int I = 0; I < Runs; ++I) {
        const auto T0 = Clock::now();
        Fn();
        Times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - T0).count());
    }
    return Median(Times);
}

QRegion PeerRegion(const QImage& Image) {
    QRegion Result;
    for (int Y = 0; Y < Image.height(); ++Y) {
        int X = 0;
        while (X < Image.width()) {
            while (X < Image.width() && (Image.pixel(X, Y) & 0xFFFFFF) == 0)
                ++X;
            const int X0 = X;
            while (X < Image.width() && (Image.pixel(X, Y) & 0xFFFFFF) != 0)
                ++X;
            if (X > X0)
                Result = Result.united(QRect(X0, Y, X - X0, 1));
        }
    }
    return Result;
}

void BenchRender() {
    TMyDIB::SetScreenSizeHint(1920, 1080);
    const TFilmCaptionFontData Font; // Arial, 24, yellow, bold
    TFilmCaptionData E(QStringLiteral("Nie wiem, o czym mówisz.\rTo była zupełnie inna historia, przyjacielu."), 0);
    E.FBitmap->FScreenWidth = 1920;
    E.FBitmap->FScreenHeight = 1080;
    E.RenderCaption(true, &Font); // warm-up: font cache
    const double Ours = MedianMs(1000, [&] { E.RenderCaption(true, &Font); });
    const QImage Bitmap = *E.FBitmap->Image();
    TMyDIB Copy;
    const double Peer = MedianMs(100, [&] {
        TFilmCaptionData P(E.FText, 0);
        P.FBitmap->FScreenWidth = 1920;
        P.FBitmap->FScreenHeight = 1080;
        P.RenderCaption(true, &Font); // includes our region; the peer's is extra
        volatile int Rects = PeerRegion(*P.FBitmap->Image()).rectCount();
        (void)Rects;
    });
    std::printf("render+region, %dx%d bitmap, %u bytes of region data: median %.3f ms (goal < 1.5 ms)\n",
                Bitmap.width(), Bitmap.height(), E.RegionDataSize(), Ours);
    std::printf("  peer (render + pixel-by-pixel QRegion union):       median %.3f ms\n", Peer);
}

std::unique_ptr<TFilmCaptionList> BigList(int N) {
    auto List = std::make_unique<TFilmCaptionList>();
    QByteArray Text;
    for (int I = 0; I < N; ++I) {
        const int S = I * 3;
        Text += QByteArray::number(S / 3600) + ':' + QByteArray::number(S / 60 % 60).rightJustified(2, '0') + ':' +
                QByteArray::number(S % 60).rightJustified(2, '0') + ":Napis numer " + QByteArray::number(I) +
                "|druga linia\r\n";
    }
    List->LoadFromBytes(Text, true, 25);
    return List;
}

void BenchSearch() {
    auto List = BigList(10000);
    const double End = List->Items(List->Count() - 1)->FStartTime + 5;
    auto Play = [&](bool FromStart) {
        long Ticks = 0, Found = 0;
        const auto T0 = Clock::now();
        for (double T = 0; T < End; T += 0.111, ++Ticks) {
            if (FromStart) {
                List->FLastIndex = 0;
                List->FLastStart = -1;
            }
            Found += List->FindCaption(T) != nullptr;
        }
        const double Ns = std::chrono::duration<double, std::nano>(Clock::now() - T0).count() / double(Ticks);
        return std::pair{Ns, Found};
    };
    std::vector<double> Ours;
    long Found = 0;
    for (int I = 0; I < 5; ++I) {
        auto [Ns, F] = Play(false);
        Ours.push_back(Ns);
        Found = F;
    }
    const auto [PeerNs, PeerFound] = Play(true);
    std::printf("search per tick, 10000 entries, forward play: median %.1f ns (goal < 1000 ns), %ld found\n",
                Median(Ours), Found);
    std::printf("  peer (scan from the first entry every tick):  %.1f ns, %ld found\n", PeerNs, PeerFound);
}

void BenchLoad() {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("big.txt"));
    QByteArray Text;
    for (int I = 0; I < 50000; ++I) {
        if (I % 2)
            Text += '{' + QByteArray::number(I * 50) + "}{" + QByteArray::number(I * 50 + 40) +
                    "}Zażółć gęślą jaźń, linia " + QByteArray::number(I) + "|i druga\r\n";
        else
            Text += QByteArray::number(I / 3600 % 10) + ':' + QByteArray::number(I / 60 % 60).rightJustified(2, '0') +
                    ':' + QByteArray::number(I % 60).rightJustified(2, '0') + ":Napis " + QByteArray::number(I) + "\r\n";
    }
    QFile F(Path);
    F.open(QIODevice::WriteOnly);
    F.write(Text);
    F.close();
    int Count = 0;
    const double Ours = MedianMs(11, [&] {
        TFilmCaptionList List;
        List.LoadFromFile(Path, true, 25);
        Count = List.Count();
    });
    const double Peer = MedianMs(11, [&] {
        QFile In(Path);
        In.open(QIODevice::ReadOnly);
        volatile qsizetype Lines = QString::fromUtf8(In.readAll()).split(QStringLiteral("\r\n")).size();
        (void)Lines;
    });
    std::printf("load 50000 lines (%lld bytes) with sort: median %.2f ms (goal < 100 ms), %d entries\n",
                (long long)Text.size(), Ours, Count);
    std::printf("  peer (read, decode, split lines only): median %.2f ms\n", Peer);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    BenchRender();
    BenchSearch();
    BenchLoad();
    return 0;
}
