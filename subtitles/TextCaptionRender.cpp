// Drawing subtitle text into 5-5-5 bitmaps: text without codes exactly as DrawTextInRect
// draws it (from cached line layouts and glyph coverages where that gives the same bytes,
// GlyphCache.cpp, else with QPainter), styled runs each in its own font and colour; then
// the 3 x 3 blur and the window shape in one pass (CaptionKernels.cpp), and the last
// renderings kept per thread. QPainter on a QImage is allowed off the UI thread, so the
// region thread calls RenderCaption directly.
#include "subtitles/CaptionRender.h"
#include "subtitles/CaptionBitmap.h"
#include "subtitles/CaptionRenderInternal.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace CaptionRenderInternal;

QFont CaptionRenderInternal::MakeQFont(const TFilmCaptionFontData& Font) {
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

namespace {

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

} // namespace

// ---------------------------------------------------------------- bounded layout

namespace {

// What Width x Height holds at most: lines of the font, characters of a quarter of the
// average width (narrow letters) per line.
struct TFitBox {
    int Width, Lines;
    qsizetype Budget, PerLine;
    TFitBox(const QFontMetrics& M, int W, int H) {
        Width = std::max(W, 16);
        Lines = std::max(1, std::max(H, 16) / std::max(1, M.lineSpacing()));
        const qsizetype Narrow = std::max(1, M.averageCharWidth() / 4);
        Budget = qsizetype(Lines) * (Width / Narrow + 2);
        // Pieces of runs that fit however wide their letters are.
        PerLine = std::max<qsizetype>(1, Width / std::max(1, M.maxWidth()));
    }
};

const QString Ellipsis = QStringLiteral("\u2026");

} // namespace

QString FitCaptionText(const QString& Text, const TFilmCaptionFontData& Font, int Width, int Height) {
    if (Text.size() <= FitTextLength)
        return Text;
    const QFont F = MakeQFont(Font);
    const QFontMetrics M(F);
    const TFitBox Box(M, Width, Height);
    bool Cut = Text.size() > Box.Budget;
    const QString Work = QtText(Text.left(Box.Budget));
    QStringList Out;
    QTextOption Option;
    Option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& Paragraph : Work.split(u'\n')) {
        if (Out.size() >= Box.Lines) {
            Cut = true;
            break;
        }
        if (Paragraph.isEmpty()) {
            Out << QString();
            continue;
        }
        QTextLayout Layout(Paragraph, F);
        Layout.setTextOption(Option);
        Layout.beginLayout();
        for (QTextLine Line = Layout.createLine(); Line.isValid(); Line = Layout.createLine()) {
            if (Out.size() >= Box.Lines) {
                Cut = true;
                break;
            }
            Line.setLineWidth(Box.Width);
            QString Piece = Paragraph.mid(Line.textStart(), Line.textLength());
            while (!Piece.isEmpty() && Piece.back().isSpace())
                Piece.chop(1);
            Out << Piece;
        }
        Layout.endLayout();
    }
    if (Cut && !Out.isEmpty())
        Out.last() = M.elidedText(Out.last() + Ellipsis, Qt::ElideRight, Box.Width);
    return Out.join(u'\n');
}

std::vector<TCaptionLine> FitCaptionLines(const std::vector<TCaptionLine>& Lines, const TFilmCaptionFontData& Font,
                                          int Width, int Height) {
    qsizetype Total = 0;
    for (const TCaptionLine& Line : Lines)
        for (const TCaptionRun& Run : Line)
            Total += Run.Text.size();
    if (Total <= FitTextLength)
        return Lines;
    const QFontMetrics M(MakeQFont(Font));
    const TFitBox Box(M, Width, Height);
    std::vector<TCaptionLine> Out;
    bool Cut = false;
    for (const TCaptionLine& Line : Lines) {
        if (qsizetype(Out.size()) >= Box.Lines) {
            Cut = true;
            break;
        }
        Out.emplace_back();
        qsizetype Used = 0;
        for (const TCaptionRun& Run : Line) {
            for (qsizetype At = 0; At < Run.Text.size() && !Cut;) {
                if (Used == Box.PerLine) {
                    if (qsizetype(Out.size()) >= Box.Lines) {
                        Cut = true;
                        break;
                    }
                    Out.emplace_back();
                    Used = 0;
                }
                const qsizetype N = std::min(Run.Text.size() - At, Box.PerLine - Used);
                TCaptionRun Piece = Run;
                Piece.Text = Run.Text.mid(At, N);
                Out.back().push_back(std::move(Piece));
                Used += N;
                At += N;
            }
            if (Cut)
                break;
        }
        if (Cut)
            break;
    }
    if (Cut && !Out.empty() && !Out.back().empty()) {
        QString& Last = Out.back().back().Text;
        Last.chop(std::min<qsizetype>(Last.size(), 1));
        Last += Ellipsis;
    }
    return Out;
}

// ---------------------------------------------------------------- TMyDIB drawing

namespace {
// A pool's buffer under an image, given back when the last copy of the image goes.
struct TPooledPixels {
    std::shared_ptr<TPixelPool> Pool;
    TPixelPool::TBuffer Buffer;
    static void GiveBack(void* Info) {
        auto* P = static_cast<TPooledPixels*>(Info);
        P->Pool->Give(std::move(P->Buffer));
        delete P;
    }
};
} // namespace

void TMyDIB::SetSize(int W, int H, int BitCount) {
    W = std::max(W, 0);
    H = std::max(H, 0);
    const QImage::Format Format = BitCount == 16 ? QImage::Format_RGB555 : QImage::Format_RGB32;
    // Rows padded to 32 bits, as QImage lays out an image of its own.
    const qsizetype Stride = (qsizetype(W) * (BitCount == 16 ? 16 : 32) + 31) / 32 * 4;
    const size_t Bytes = size_t(Stride) * size_t(H);
    if (FPool && Bytes > 0 && Bytes <= TPixelPool::MaxBufferBytes) {
        auto* Pixels = new TPooledPixels{FPool, FPool->Take(Bytes)};
        FImage = std::make_shared<QImage>(Pixels->Buffer.Data.get(), W, H, Stride, Format, &TPooledPixels::GiveBack,
                                          Pixels);
    } else {
        FImage = std::make_shared<QImage>(W, H, Format);
    }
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
    // Never more text than the box (or the screen it is measured for) shows.
    Text = FitCaptionText(Text, FCanvasFont, Box.width(),
                          std::max(Box.height(), FScreenHeight > 0 ? FScreenHeight : Box.height()));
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
    if (R.Bottom > FHeight && FScreenWidth > FWidth) {
        // Laid out again in the bitmap's own width, the widest line may no longer fit and
        // break once more, and the text would be cut at the top and the bottom. It is
        // then drawn in the width SizeToText measured it in, centred on the bitmap.
        const int Extra = FScreenWidth - FWidth;
        TRgnRect Wide{-Extra / 2, 0, FWidth + Extra - Extra / 2, FHeight};
        DrawTextInRect(Wide, Flags, Text);
        return;
    }
    const int Down = (FHeight - R.Bottom) / 2;
    R2.Top += Down;
    R2.Bottom += Down;
    DrawTextInRect(R2, Flags, Text);
}

// ---------------------------------------------------------------- drawn captions

namespace {

// A text rendered: its blurred bitmap and the row runs of its shape, kept per text, font
// and screen size, so that a text drawn again (a new entry with the same text, the same
// entry after its rendering was dropped) costs a shared image and a copy of its runs.
// The glyphs before the blur are drawn into a buffer of the thread's own and not kept.
// Text without codes is drawn by DrawTextInRect exactly as always; styled runs are laid
// out with their own fonts and colours.
struct TDrawnCaption {
    QString Text;
    TFilmCaptionFontData Font;
    int ScreenWidth = 0, ScreenHeight = 0;
    bool FromRuns = false; // Text names lines of runs given as they are
    TMyDIB Blurred;        // none when nothing is drawn; shared with the bitmaps given out
    std::vector<TRgnRect> Rects;
    bool IsNull() const { return !Blurred.Image(); }
    qsizetype Bytes() const { return qsizetype(Blurred.PixelBytes() + Rects.capacity() * sizeof(TRgnRect)); }
};

// Every thread keeps its own: images are shared copy-on-write between threads safely, but
// the fonts that drew them belong to the thread. Small: the texts met again are mostly
// the last few (an entry drawn again, a line repeated).
thread_local std::vector<std::unique_ptr<TDrawnCaption>> DrawnCache;
constexpr size_t CacheEntries = 16;
constexpr qsizetype CacheBytes = 2 << 20;

// The glyph plane of the drawing in progress, its buffers kept for the next one.
thread_local TGlyphPlane ScratchPlane;

bool IsPlain(const std::vector<TCaptionLine>& Lines, const QString& Text) {
    for (const TCaptionLine& Line : Lines)
        for (const TCaptionRun& Run : Line)
            if (Run.Italic || Run.Bold || Run.Underline || Run.HasColor || !Run.FontName.isEmpty() ||
                Run.FontSize > 0)
                return false;
    return CaptionPlainText(Lines) == QtText(Text);
}

// A run's text as drawn: "&x" underlines x, "&&" is "&" (as DrawTextInRect does), a
// tab stays a tab.
QString DrawingText(const QString& Text, QList<QTextLayout::FormatRange>* Underlines) {
    QString Out;
    Out.reserve(Text.size());
    for (qsizetype I = 0; I < Text.size(); ++I) {
        QChar C = Text[I];
        if (C == u'&') {
            if (++I >= Text.size())
                break;
            C = Text[I];
            if (C != u'&' && Underlines) {
                QTextLayout::FormatRange Range;
                Range.start = int(Out.size());
                Range.length = 1;
                Range.format.setFontUnderline(true);
                Underlines->append(Range);
            }
        }
        if (C == u'\r' || C == u'\n')
            C = u' ';
        Out += C;
    }
    return Out;
}

// The run's font: the caption font with the run's additions.
QFont RunFont(const QFont& Base, const TCaptionRun& Run) {
    QFont F = Base;
    if (Run.Italic)
        F.setItalic(true);
    if (Run.Bold)
        F.setBold(true);
    if (Run.Underline)
        F.setUnderline(true);
    if (!Run.FontName.isEmpty())
        F.setFamilies({Run.FontName});
    if (Run.FontSize > 0)
        F.setPixelSize(std::max(1, (Run.FontSize * 96 + 36) / 72));
    return F;
}

// A 32-bit picture cut to 5 bits per channel as the 5-5-5 conversion does.
QImage To555Image(const QImage& Canvas) {
    const int W = Canvas.width(), H = Canvas.height();
    QImage Glyphs(W, H, QImage::Format_RGB555);
    const uint8_t* InBits = Canvas.constBits();
    const qsizetype InStride = Canvas.bytesPerLine();
    uint8_t* OutBits = Glyphs.bits();
    const qsizetype OutStride = Glyphs.bytesPerLine();
    for (int Y = 0; Y < H; ++Y) {
        const auto* __restrict In = reinterpret_cast<const uint32_t*>(InBits + Y * InStride);
        auto* __restrict Out = reinterpret_cast<uint16_t*>(OutBits + Y * OutStride);
        int X = 0;
#if defined(__SSE2__)
        // Eight pixels a step.
        for (; X + 8 <= W; X += 8)
            CaptionRenderInternal::Pack555x8(In + X, Out + X);
#endif
        for (; X < W; ++X)
            Out[X] = To555(In[X]);
    }
    return Glyphs;
}

// Styled lines: each run in its own font and colour, broken at word boundaries within
// the screen width, every line centred in the widest, on black; null for no text.
QImage DrawStyled(const std::vector<TCaptionLine>& Lines, const TFilmCaptionFontData& Font, int ScreenWidth) {
    const QFont Base = MakeQFont(Font);
    const QColor Pen = MakeQColor(Font.Color);
    QString Text;
    QList<QTextLayout::FormatRange> Formats;
    for (size_t I = 0; I < Lines.size(); ++I) {
        if (I > 0)
            Text += QChar::LineSeparator;
        for (const TCaptionRun& Run : Lines[I]) {
            QList<QTextLayout::FormatRange> Underlines;
            const int Start = int(Text.size());
            const QString Part = DrawingText(Run.Text, &Underlines);
            Text += Part;
            QTextLayout::FormatRange Range;
            Range.start = Start;
            Range.length = int(Part.size());
            Range.format.setFont(RunFont(Base, Run), QTextCharFormat::FontPropertiesAll);
            Range.format.setForeground(Run.HasColor ? MakeQColor(Run.Color) : Pen);
            Formats.append(Range);
            for (QTextLayout::FormatRange U : Underlines) {
                U.start += Start;
                U.format = Range.format;
                U.format.setFontUnderline(true);
                Formats.append(U);
            }
        }
    }
    if (Text.isEmpty())
        return {};
    QTextLayout Layout(Text, Base);
    Layout.setFormats(Formats);
    QTextOption Option;
    Option.setTextDirection(Qt::LeftToRight);
    Option.setAlignment(Qt::AlignLeft);
    Option.setTabStopDistance(std::round(QFontMetricsF(Base).horizontalAdvance(u'x') * 8));
    Layout.setTextOption(Option);
    // Lines stacked as DrawTextInRect stacks them: the font's leading between lines,
    // every line on a whole pixel.
    const qreal Leading = QFontMetricsF(Base).leading();
    qreal Height = -Leading, Width = 0;
    Layout.beginLayout();
    for (;;) {
        QTextLine Line = Layout.createLine();
        if (!Line.isValid())
            break;
        Line.setLineWidth(std::max(1, ScreenWidth));
        Height += Leading;
        Height = std::ceil(Height);
        Line.setPosition(QPointF(0, Height));
        Height += Line.ascent() + Line.descent();
        Width = std::max(Width, Line.naturalTextWidth());
    }
    Layout.endLayout();
    const int W = std::max(1, int(std::ceil(Width))), H = std::max(1, int(std::ceil(Height)));
    for (int I = 0; I < Layout.lineCount(); ++I) {
        QTextLine Line = Layout.lineAt(I);
        Line.setPosition(QPointF((W - Line.naturalTextWidth()) / 2, Line.position().y()));
    }
    QImage Canvas(W, H, QImage::Format_RGB32);
    Canvas.fill(0xFF000000u);
    {
        QPainter Painter(&Canvas);
        Painter.setPen(Pen);
        Layout.draw(&Painter, QPointF(0, 0));
    }
    return To555Image(Canvas);
}

// The rendering of a subtitle's text (Lines none: its codes are read on the first
// drawing) or of given lines of runs (Text then names them); a new one takes its pixels
// from Pool when given.
TDrawnCaption& Drawn(const QString& Text, const std::vector<TCaptionLine>* Lines, const TFilmCaptionFontData& Font,
                     int ScreenWidth, int ScreenHeight, const std::shared_ptr<TPixelPool>& Pool) {
    for (size_t I = 0; I < DrawnCache.size(); ++I) {
        TDrawnCaption& D = *DrawnCache[I];
        if (D.ScreenWidth == ScreenWidth && D.ScreenHeight == ScreenHeight && D.FromRuns == (Lines != nullptr) &&
            D.Font == Font && D.Text == Text) {
            // Most recently used first.
            std::rotate(DrawnCache.begin(), DrawnCache.begin() + qsizetype(I), DrawnCache.begin() + qsizetype(I) + 1);
            return *DrawnCache.front();
        }
    }
    auto D = std::make_unique<TDrawnCaption>();
    D->Text = Text;
    D->Font = Font;
    D->ScreenWidth = ScreenWidth;
    D->ScreenHeight = ScreenHeight;
    D->FromRuns = Lines != nullptr;
    std::vector<TCaptionLine> Parsed;
    // Codes start with "{", "<" or "/": a text without these is plain as it stands.
    if (!Lines && (Text.contains(u'{') || Text.contains(u'<') || Text.contains(u'/'))) {
        Parsed = ParseCaptionStyles(Text);
        if (!IsPlain(Parsed, Text))
            Lines = &Parsed;
    }
    QImage Glyphs; // 5-5-5; null when nothing is drawn or the plane holds the drawing
    TGlyphPlane& Plane = ScratchPlane;
    Plane.Values.clear();
    if (Lines) {
        Glyphs = DrawStyled(*Lines, Font, ScreenWidth);
    } else if (DrawFromGlyphCache(QtText(Text), Font, ScreenWidth, Glyphs, Plane)) {
    } else {
        // Drawn on a 32-bit canvas, which Qt's glyph blending serves several times faster
        // than 5-5-5 (the same pixels), then cut to 5 bits per channel.
        TMyDIB Work;
        Work.FScreenWidth = ScreenWidth;
        Work.FScreenHeight = ScreenHeight;
        Work.SetSize(16, 16, 32);
        Work.SetCanvasFont(&Font);
        Work.SizeToText(Text);
        Work.DrawCaption(Text);
        Glyphs = To555Image(*Work.Image());
    }
    TMyDIB& Out = D->Blurred;
    Out.FPool = Pool;
    Out.FScreenWidth = ScreenWidth;
    Out.FScreenHeight = ScreenHeight;
    Out.SetCanvasFont(&Font);
    if (!Plane.IsNull()) {
        Out.SetSize(Plane.Width, Plane.Height, 16);
        BlurPlane(Plane.Values.data(), Plane.First.data(), Plane.Last.data(), Plane.Width, Plane.Height,
                  Plane.Channels, Out.Canvas(), &D->Rects);
    } else if (!Glyphs.isNull()) {
        Out.SetSize(Glyphs.width(), Glyphs.height(), 16);
        Blur3x3(TSource555{Glyphs.constBits(), Glyphs.bytesPerLine()}, Glyphs.width(), Glyphs.height(), Out.Canvas(),
                &D->Rects);
    }
    Out.FPool.reset();
    // A large drawing's buffer is not kept for the next.
    if (Plane.Values.capacity() > (1 << 20))
        Plane = TGlyphPlane();
    DrawnCache.insert(DrawnCache.begin(), std::move(D));
    // Oldest out while the cache holds too many or too large images (the newest stays).
    qsizetype Bytes = 0;
    size_t Keep = 0;
    while (Keep < DrawnCache.size() && Keep < CacheEntries &&
           (Keep == 0 || Bytes + DrawnCache[Keep]->Bytes() <= CacheBytes)) {
        Bytes += DrawnCache[Keep]->Bytes();
        ++Keep;
    }
    DrawnCache.resize(Keep);
    return *DrawnCache.front();
}

TCaptionRendering Render(const QString& Text, const std::vector<TCaptionLine>* Lines, const TFilmCaptionFontData& Font,
                         int ScreenWidth, int ScreenHeight, std::shared_ptr<TPixelPool> Pool) {
    TCaptionRendering Result;
    TMyDIB& Out = Result.Bitmap;
    Out.FScreenWidth = ScreenWidth;
    Out.FScreenHeight = ScreenHeight;
    Out.SetCanvasFont(&Font);
    if (!Lines && Text.isEmpty()) {
        Out.SetSize(16, 16, 16);
        return Result;
    }
    const TDrawnCaption& D = Drawn(Text, Lines, Font, ScreenWidth, ScreenHeight, Pool);
    if (D.IsNull()) {
        Out.SetSize(16, 16, 16);
        return Result;
    }
    Out.Assign(D.Blurred); // shared: whoever draws on it again gets a copy of their own
    Result.Rects = D.Rects;
    return Result;
}

} // namespace

TCaptionRendering RenderCaptionText(const QString& Text, const TFilmCaptionFontData& Font, int ScreenWidth,
                                    int ScreenHeight, std::shared_ptr<TPixelPool> Pool) {
    return Render(FitCaptionText(Text, Font, ScreenWidth, ScreenHeight), nullptr, Font, ScreenWidth, ScreenHeight,
                  std::move(Pool));
}

TCaptionRendering RenderCaptionLines(const std::vector<TCaptionLine>& AnyLines, const TFilmCaptionFontData& Font,
                                     int ScreenWidth, int ScreenHeight) {
    const std::vector<TCaptionLine> Lines = FitCaptionLines(AnyLines, Font, ScreenWidth, ScreenHeight);
    // The cache knows these lines by their runs written out.
    QString Key;
    for (const TCaptionLine& Line : Lines) {
        Key += u'\n';
        for (const TCaptionRun& Run : Line)
            Key += Run.Text + u'\x1f' + QChar(u'0' + Run.Italic) + QChar(u'0' + Run.Bold) +
                   QChar(u'0' + Run.Underline) + u'\x1f' + QString::number(Run.HasColor ? qint64(Run.Color) : -1) +
                   u'\x1f' + Run.FontName + u'\x1f' + QString::number(Run.FontSize) + u'\x1e';
    }
    return Render(Key, &Lines, Font, ScreenWidth, ScreenHeight, nullptr);
}
