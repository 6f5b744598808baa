// The libass drawing of ASS/SSA scripts into subtitle bitmaps.
#include "subtitles/AssRender.h"

#include <QImage>

#include <ass/ass.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// One libass library and renderer per drawing thread: the renderer is not thread-safe,
// and setting up its fonts costs more than drawing many frames.
struct TAssEngine {
    ASS_Library* Library = nullptr;
    ASS_Renderer* Renderer = nullptr;
    TAssEngine() {
        Library = ass_library_init();
        // Renderer then stays null, which is the one thing RenderAssFrame tests before it draws.
        if (!Library)
            return;
        // An empty callback drops libass's messages, which by default go to stderr.
        ass_set_message_cb(Library, [](int, const char*, va_list, void*) {}, nullptr);
        Renderer = ass_renderer_init(Library);
        if (Renderer)
            ass_set_fonts(Renderer, nullptr, "Arial", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
    }
    ~TAssEngine() {
        // The renderer was made from the library, so it must go first.
        if (Renderer)
            ass_renderer_done(Renderer);
        if (Library)
            ass_library_done(Library);
    }
    // A copy would free the same two handles a second time.
    TAssEngine(const TAssEngine&) = delete;
    TAssEngine& operator=(const TAssEngine&) = delete;
};

TAssEngine& Engine() {
    // Built on a thread's first call and destroyed when that thread ends, so drawing needs no
    // lock.
    thread_local TAssEngine E;
    return E;
}

struct TTrackDeleter {
    void operator()(ASS_Track* T) const { ass_free_track(T); }
};

// The empty Rects, not the black bitmap, tell a caller that nothing is drawn.
TAssRendering Nothing() {
    TAssRendering R;
    R.Bitmap.SetSize(16, 16, 16);
    return R;
}

} // namespace

TAssRendering RenderAssFrame(const TAssFrame& Frame, int FrameWidth, int FrameHeight) {
    TAssEngine& E = Engine();
    if (!E.Renderer || FrameWidth <= 0 || Frame.PlayResX <= 0 || Frame.PlayResY <= 0)
        return Nothing();
    // For example, a width of 1280 with 384 x 288 gives 960; a very flat ratio still gets one row.
    if (FrameHeight <= 0)
        FrameHeight = std::max(1, int(std::lround(FrameWidth * Frame.PlayResY / Frame.PlayResX)));
    // ass_read_memory takes a writable buffer; data() on this copy detaches it, so the caller's
    // bytes stay untouched.
    QByteArray Script = Frame.Script;
    std::unique_ptr<ASS_Track, TTrackDeleter> Track(
        ass_read_memory(E.Library, Script.data(), size_t(Script.size()), nullptr));
    if (!Track)
        return Nothing();
    // The renderer outlives the call and keeps the sizes of the frame before, so both are set
    // ahead of each rendering.
    ass_set_frame_size(E.Renderer, FrameWidth, FrameHeight);
    ass_set_storage_size(E.Renderer, FrameWidth, FrameHeight);
    int Change = 0;
    // A millisecond into the frame, so that an event starting there is on screen.
    const long long Ms = std::llround(Frame.Time * 1000) + 1;
    // The image list belongs to the renderer and holds until its next rendering; it is read here
    // and not freed.
    ASS_Image* Images = ass_render_frame(E.Renderer, Track.get(), Ms, &Change);

    // The box starts inside out, so without any image Right <= Left holds below.
    int Left = FrameWidth, Top = FrameHeight, Right = 0, Bottom = 0;
    for (const ASS_Image* I = Images; I; I = I->next) {
        if (I->w <= 0 || I->h <= 0)
            continue;
        Left = std::min(Left, std::max(I->dst_x, 0));
        Top = std::min(Top, std::max(I->dst_y, 0));
        Right = std::max(Right, std::min(I->dst_x + I->w, FrameWidth));
        Bottom = std::max(Bottom, std::min(I->dst_y + I->h, FrameHeight));
    }
    if (Right <= Left || Bottom <= Top)
        return Nothing();
    const int W = Right - Left, H = Bottom - Top;
    // Colour (over black) and coverage of every pixel, images laid on in libass's order.
    std::vector<float> Rgb(size_t(W) * H * 3, 0.f), Cover(size_t(W) * H, 0.f);
    for (const ASS_Image* I = Images; I; I = I->next) {
        const float R = float(I->color >> 24 & 0xFF), G = float(I->color >> 16 & 0xFF),
                    B = float(I->color >> 8 & 0xFF);
        // The low byte of the colour is transparency, 0 being opaque. The second 255 scales the
        // mask byte, so A runs from 0 to 1: transparency 128 under a full mask gives 127 / 255,
        // about 0.5.
        const float Opacity = float(255 - (I->color & 0xFF)) / (255.f * 255.f);
        const int X0 = std::max(I->dst_x, Left), X1 = std::min(I->dst_x + I->w, Right);
        const int Y0 = std::max(I->dst_y, Top), Y1 = std::min(I->dst_y + I->h, Bottom);
        for (int Y = Y0; Y < Y1; ++Y) {
            // Rows are stride bytes apart, which may exceed w; rows cut off above the box are
            // skipped.
            const unsigned char* Src = I->bitmap + (Y - I->dst_y) * I->stride;
            for (int X = X0; X < X1; ++X) {
                const float A = Src[X - I->dst_x] * Opacity;
                if (A <= 0.f)
                    continue;
                const size_t P = size_t(Y - Top) * W + (X - Left);
                float* C = &Rgb[P * 3];
                // Rgb stays weighted by Cover: white laid on twice at A = 0.5 gives 127.5 then
                // 191.25, with Cover 0.5 then 0.75, and 191.25 / 0.75 is 255 again.
                C[0] = C[0] * (1 - A) + R * A;
                C[1] = C[1] * (1 - A) + G * A;
                C[2] = C[2] * (1 - A) + B * A;
                Cover[P] = Cover[P] + A * (1 - Cover[P]);
            }
        }
    }
    TAssRendering Result;
    Result.Bitmap.SetSize(W, H, 16);
    QImage& Canvas = Result.Bitmap.Canvas();
    for (int Y = 0; Y < H; ++Y) {
        auto* Row = reinterpret_cast<uint16_t*>(Canvas.scanLine(Y));
        int RunStart = -1;
        // One step past the last column closes a run that reaches the right edge; Cover is not
        // read there.
        for (int X = 0; X <= W; ++X) {
            const size_t P = size_t(Y) * W + X;
            const bool Drawn = X < W && Cover[P] >= 0.25f;
            if (Drawn) {
                // The colour itself (not darkened by the coverage): the shape is the edge.
                const float* C = &Rgb[P * 3];
                // Dividing by Cover undoes the weighting, and the threshold above keeps it from
                // being zero. A stored 100 at coverage 0.5 is 200, which becomes 24 of 31.
                const auto Five = [&](float V) {
                    return uint16_t(std::clamp(int(V / Cover[P] / 255.f * 31.f + 0.5f), 0, 31));
                };
                uint16_t Pixel = uint16_t(Five(C[0]) << 10 | Five(C[1]) << 5 | Five(C[2]));
                Row[X] = Pixel ? Pixel : uint16_t(0x0421);
                if (RunStart < 0)
                    RunStart = X;
            } else if (RunStart >= 0) {
                // Right and bottom are exclusive, in bitmap coordinates: columns 3 to 7 of row 2
                // give {3, 2, 8, 3}.
                Result.Rects.push_back({RunStart, Y, X, Y + 1});
                RunStart = -1;
            }
        }
    }
    // Happens when every pixel is too faint for the shape, as in the first moments of a fade.
    if (Result.Rects.empty())
        return Nothing();
    Result.Bitmap.FPlacement = {true, Left, Top, FrameWidth, FrameHeight};
    return Result;
}
