// Drawing subtitle text into 5-5-5 bitmaps with QPainter, the 3 x 3 blur, and the window
// shape of a bitmap as row runs. QPainter on a QImage is allowed off the UI thread, so
// the region thread calls RenderCaption directly.
#include "subtitles/TextCaptionList.h"

#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <cstddef>
#include <cstring>

namespace {

QFont MakeQFont(const TFilmCaptionFontData& Font) {
    QFont F(Font.Name.isEmpty() ? QStringLiteral("Arial") : Font.Name);
    // Points at the 96 pixels per inch the subtitle sizes were chosen for.
    const int Points = Font.Size > 0 ? Font.Size : 24;
    F.setPixelSize(std::max(1, (Points * 96 + 36) / 72));
    F.setBold(Font.Style & TFilmCaptionFontData::fsBold);
    F.setItalic(Font.Style & TFilmCaptionFontData::fsItalic);
    F.setUnderline(Font.Style & TFilmCaptionFontData::fsUnderline);
    F.setStrikeOut(Font.Style & TFilmCaptionFontData::fsStrikeOut);
    return F;
}

QColor MakeQColor(uint32_t Color) {
    return QColor(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF));
}

int QtFlags(uint32_t Flags) {
    using namespace TextFlags;
    int Q = Qt::AlignTop;
    Q |= (Flags & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
    if (Flags & DT_WORDBREAK)
        Q |= Qt::TextWordWrap;
    if (Flags & DT_EXPANDTABS)
        Q |= Qt::TextExpandTabs;
    if (!(Flags & DT_NOPREFIX))
        Q |= Qt::TextShowMnemonic;
    return Q;
}

// Subtitle text keeps CR for line breaks; Qt breaks lines at LF.
QString QtText(QString Text) {
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(u'\r', u'\n');
    return Text;
}

void ScreenSize(int& W, int& H) {
    W = 0;
    H = 0;
    auto* App = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (App && QThread::currentThread() == App->thread())
        if (QScreen* Screen = QGuiApplication::primaryScreen()) {
            W = Screen->size().width();
            H = Screen->size().height();
            TMyDIB::SetScreenSizeHint(W, H);
        }
    if (W <= 0 || H <= 0) {
        W = 1024;
        H = 768;
    }
}

} // namespace

// ---------------------------------------------------------------- TMyDIB drawing

void TMyDIB::SetSize(int W, int H, int BitCount) {
    FImage = std::make_shared<QImage>(std::max(W, 0), std::max(H, 0),
                                      BitCount == 16 ? QImage::Format_RGB555 : QImage::Format_RGB32);
    FImage->fill(Qt::black);
    FWidth = FImage->width();
    FHeight = FImage->height();
    FBitCount = BitCount;
}

QImage& TMyDIB::Canvas() {
    if (!FImage)
        SetSize(FWidth, FHeight, FBitCount);
    else if (FImage.use_count() > 1)
        FImage = std::make_shared<QImage>(FImage->copy());
    return *FImage;
}

void TMyDIB::SetCanvasFont(const TFilmCaptionFontData* Font) {
    if (Font) {
        FCanvasFont = *Font;
    } else {
        // The canvas default: white, 24, Arial, the style left as it was.
        FCanvasFont.Color = 0x00FFFFFF;
        FCanvasFont.Size = 24;
        FCanvasFont.Name = QStringLiteral("Arial");
        if (!FCanvasFontSet)
            FCanvasFont.Style = 0;
    }
    FCanvasFontSet = true;
}

void TMyDIB::DrawTextInRect(TRgnRect& Rect, uint32_t Flags, QString Text) {
    if ((Flags & TextFlags::DT_CALCRECT) && (Text.isEmpty() || Text == QStringLiteral("&")))
        Text += u' ';
    const QFont Font = MakeQFont(FCanvasFont);
    const QRect Box(Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top);
    if (Flags & TextFlags::DT_CALCRECT) {
        const QFontMetrics Metrics(Font);
        const QRect Bound = Metrics.boundingRect(Box, QtFlags(Flags), QtText(Text));
        Rect.Right = Rect.Left + Bound.width();
        Rect.Bottom = Rect.Top + Bound.height();
        return;
    }
    QImage& Image = Canvas();
    QPainter Painter(&Image);
    Painter.setFont(Font);
    Painter.setPen(MakeQColor(FCanvasFont.Color));
    Painter.drawText(Box, QtFlags(Flags), QtText(Text));
}

void TMyDIB::SizeToText(const QString& Text) {
    if (Text.isEmpty()) {
        SetSize(16, 16, FBitCount);
        return;
    }
    if (FScreenWidth <= 0 || FScreenHeight <= 0)
        ScreenSize(FScreenWidth, FScreenHeight);
    TRgnRect R{0, 0, FScreenWidth, FScreenHeight};
    using namespace TextFlags;
    DrawTextInRect(R, DT_WORDBREAK | DT_EXPANDTABS | DT_CALCRECT, Text);
    SetSize(R.Right, R.Bottom, FBitCount);
}

void TMyDIB::DrawCaption(const QString& Text) {
    using namespace TextFlags;
    QImage& Image = Canvas();
    Image.fill(Qt::black);
    const uint32_t Flags = DT_WORDBREAK | DT_EXPANDTABS | DT_CENTER;
    TRgnRect R2{0, 0, FWidth, FHeight};
    TRgnRect R = R2;
    DrawTextInRect(R, Flags | DT_CALCRECT, Text);
    const int Down = (FHeight - R.Bottom) / 2;
    R2.Top += Down;
    R2.Bottom += Down;
    DrawTextInRect(R2, Flags, Text);
}

void TMyDIB::Blur(int Radius) {
    if (!FImage || FWidth == 0 || FHeight == 0 || Radius <= 0)
        return;
    QImage& Image = Canvas();
    if (Image.format() != QImage::Format_RGB555)
        Image.convertTo(QImage::Format_RGB555);
    const int W = FWidth, H = FHeight;
    // Horizontal sums per channel, then vertical sums of those; the mean divides by the
    // number of pixels of the (clipped) window, which is the product of both counts.
    std::vector<uint32_t> Row(size_t(W) * H * 3);
    for (int Y = 0; Y < H; ++Y) {
        const auto* Line = reinterpret_cast<const uint16_t*>(Image.constScanLine(Y));
        for (int X = 0; X < W; ++X) {
            uint32_t R = 0, G = 0, B = 0;
            for (int I = std::max(0, X - Radius); I <= std::min(W - 1, X + Radius); ++I) {
                const uint16_t P = Line[I];
                R += (P >> 10) & 31;
                G += (P >> 5) & 31;
                B += P & 31;
            }
            uint32_t* Out = &Row[(size_t(Y) * W + X) * 3];
            Out[0] = R;
            Out[1] = G;
            Out[2] = B;
        }
    }
    for (int Y = 0; Y < H; ++Y) {
        const int Y0 = std::max(0, Y - Radius), Y1 = std::min(H - 1, Y + Radius);
        auto* Line = reinterpret_cast<uint16_t*>(Image.scanLine(Y));
        for (int X = 0; X < W; ++X) {
            const int Count = (Y1 - Y0 + 1) * (std::min(W - 1, X + Radius) - std::max(0, X - Radius) + 1);
            uint32_t R = 0, G = 0, B = 0;
            for (int J = Y0; J <= Y1; ++J) {
                const uint32_t* In = &Row[(size_t(J) * W + X) * 3];
                R += In[0];
                G += In[1];
                B += In[2];
            }
            Line[X] = uint16_t(((R / Count) << 10) | ((G / Count) << 5) | (B / Count));
        }
    }
}

// ---------------------------------------------------------------- shape

std::vector<TRgnRect> BitmapToRegion(const TMyDIB* Bitmap) {
    std::vector<TRgnRect> Rects;
    if (!Bitmap || !Bitmap->Image() || Bitmap->Width() == 0 || Bitmap->Height() == 0)
        return Rects;
    QImage Image = *Bitmap->Image();
    if (Image.format() != QImage::Format_RGB555)
        Image = Image.convertToFormat(QImage::Format_RGB555);
    const int W = Image.width();
    for (int Y = 0; Y < Image.height(); ++Y) {
        const auto* Line = reinterpret_cast<const uint16_t*>(Image.constScanLine(Y));
        int X = 0;
        while (X < W) {
            while (X < W && (Line[X] & 0x7FFF) == 0)
                ++X;
            if (X >= W)
                break;
            const int X0 = X;
            while (X < W && (Line[X] & 0x7FFF) != 0)
                ++X;
            Rects.push_back({X0, Y, X, Y + 1});
        }
    }
    return Rects;
}

// ---------------------------------------------------------------- entries and list

void TFilmCaptionData::RenderCaption(bool Force, const TFilmCaptionFontData* Font) {
    QString Text;
    TMyDIB Work;
    {
        std::lock_guard Guard(FRegionLock);
        if (!FBitmap || (!Force && FRegion) || FRegionBusy)
            return;
        FRegionBusy = true;
        FDirty = false;
        Text = FText;
        Work.FScreenWidth = FBitmap->FScreenWidth;
        Work.FScreenHeight = FBitmap->FScreenHeight;
    }
    // Drawn outside the lock on a bitmap of its own: the UI thread meanwhile sees the
    // entry as busy and gets no region from it.
    Work.SetSize(16, 16, 16);
    Work.SetCanvasFont(Font);
    Work.SizeToText(Text);
    if (!Text.isEmpty()) {
        Work.DrawCaption(Text);
        Work.Blur(1);
    }
    auto Region = std::make_unique<TRegion>();
    Region->Rects = BitmapToRegion(&Work);
    std::vector<uint8_t> Data = RegionDataFromRects(Region->Rects);
    if (!Region->Rects.empty())
        std::memcpy(&Region->Bounds, Data.data() + offsetof(TRgnDataHeader, rcBound), sizeof(TRgnRect));
    std::lock_guard Guard(FRegionLock);
    InstallRendering(std::move(Work), std::move(Data), std::move(Region));
    // FDirty stays as it is: set again during the drawing (a font change), the entry
    // is drawn once more.
    FRegionBusy = false;
}

void TFilmCaptionList::RenderItem(int Index, bool Force) {
    TFilmCaptionData* E = Items(Index);
    if (!E)
        return;
    std::lock_guard Guard(FLock);
    E->RenderCaption(Force, &FFont);
}

void TFilmCaptionList::SetMakeRegions(bool Value) {
    // Installs the drawing back end into this list: the region thread and the busy
    // cursor of a load.
    if (!FThreadFactory) {
        FThreadFactory = [](TFilmCaptionList* List, const TFilmCaptionFontData& Font) -> TRegionThreadBase* {
            return new TMakeRegionThread(List, &Font);
        };
        FBusyCursor = [](bool Busy) {
            if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
                return;
            if (Busy)
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            else
                QGuiApplication::restoreOverrideCursor();
        };
        int W, H;
        ScreenSize(W, H);
    }
    if (Value == FMakeRegions)
        return;
    FMakeRegions = Value;
    if (Value)
        StartRegionThread();
}
