// Reading the styling codes of a subtitle's text into runs.
//
// Two families of codes are understood, wherever they appear in a text:
//  - MicroDVD: a "/" opening a line makes that line italic; {y:i} {y:b} {y:u} (letters may
//    be combined, "{y:i,b}") style the rest of their own line, {Y:...} every line of the
//    entry; {c:$BBGGRR} / {C:...} colour, {f:name} / {F:...} face, {s:size} / {S:...}
//    size, lower case for the line, upper case for the entry.
//  - SubRip (HTML-like): <i> <b> <u> and <font color=... face=... size=...>, each closed by
//    its own </...>; they nest and may span lines.
//  - ASS override blocks "{\\...}" in SubRip text: removed (CaptionPlacement reads their
//    position), as are WebVTT's time stamps "<00:01.500>" and class and voice tags.
// Any other <tag> is removed from what is drawn; a "{word}" that is no code stays text.
#include "subtitles/CaptionStyle.h"

#include <QRegularExpression>
#include <QStringList>

#include <limits>
#include <optional>

namespace {

struct TStyle {
    int Italic = 0; // SubRip nesting counts; MicroDVD codes add 1
    int Bold = 0;
    int Underline = 0;
    std::optional<uint32_t> Color;
    QString FontName;
    int FontSize = 0;
};

// A font tag's settings, undone by its closing tag.
struct TFontFrame {
    std::optional<uint32_t> Color;
    QString FontName;
    int FontSize = 0;
};

// The HTML colour names subtitle files use, as 0x00BBGGRR.
const struct {
    const char* Name;
    uint32_t Bgr;
} ColorNames[] = {
    {"white", 0xFFFFFF},  {"black", 0x000000},   {"red", 0x0000FF},    {"lime", 0x00FF00},
    {"green", 0x008000},  {"blue", 0xFF0000},    {"yellow", 0x00FFFF}, {"cyan", 0xFFFF00},
    {"aqua", 0xFFFF00},   {"magenta", 0xFF00FF}, {"fuchsia", 0xFF00FF}, {"silver", 0xC0C0C0},
    {"gray", 0x808080},   {"grey", 0x808080},    {"maroon", 0x000080}, {"olive", 0x008080},
    {"navy", 0x800000},   {"purple", 0x800080},  {"teal", 0x808000},   {"orange", 0x00A5FF},
    {"pink", 0xCBC0FF},   {"brown", 0x2A2AA5},
};

bool HexValue(QStringView S, uint32_t& Value) {
    if (S.isEmpty() || S.size() > 8)
        return false;
    bool Ok = false;
    Value = uint32_t(S.toUInt(&Ok, 16));
    return Ok;
}

// An HTML colour ("#RRGGBB", "RRGGBB", "#RGB" or a name) as 0x00BBGGRR.
std::optional<uint32_t> HtmlColor(QString S) {
    S = S.trimmed();
    if (S.startsWith(u'#'))
        S.remove(0, 1);
    uint32_t Rgb = 0;
    if (S.size() == 3 && HexValue(S, Rgb)) {
        const uint32_t R = (Rgb >> 8) & 15, G = (Rgb >> 4) & 15, B = Rgb & 15;
        return (B * 17) << 16 | (G * 17) << 8 | R * 17;
    }
    if (S.size() == 6 && HexValue(S, Rgb))
        return (Rgb & 0xFF) << 16 | (Rgb & 0xFF00) | (Rgb >> 16 & 0xFF);
    for (const auto& C : ColorNames)
        if (S.compare(QLatin1String(C.Name), Qt::CaseInsensitive) == 0)
            return C.Bgr;
    return std::nullopt;
}

// The value of Name="..." (or '...' or bare) inside a tag's attribute text.
std::optional<QString> Attribute(QStringView Attrs, QLatin1String Name) {
    qsizetype From = 0;
    while (true) {
        const qsizetype At = Attrs.indexOf(Name, From, Qt::CaseInsensitive);
        if (At < 0)
            return std::nullopt;
        From = At + Name.size();
        if (At > 0 && Attrs[At - 1].isLetterOrNumber())
            continue;
        qsizetype I = From;
        while (I < Attrs.size() && Attrs[I].isSpace())
            ++I;
        if (I >= Attrs.size() || Attrs[I] != u'=')
            continue;
        ++I;
        while (I < Attrs.size() && Attrs[I].isSpace())
            ++I;
        if (I < Attrs.size() && (Attrs[I] == u'"' || Attrs[I] == u'\'')) {
            const QChar Quote = Attrs[I];
            const qsizetype End = Attrs.indexOf(Quote, I + 1);
            return Attrs.sliced(I + 1, (End < 0 ? Attrs.size() : End) - I - 1).toString();
        }
        qsizetype End = I;
        while (End < Attrs.size() && !Attrs[End].isSpace())
            ++End;
        return Attrs.sliced(I, End - I).toString();
    }
}

// The position of the next Wanted in Line from From on (-1: none), for a reader that
// asks with From only growing: each character is looked at once per line, so a line of
// a million "{" costs as much as reading it.
class TNextOf {
public:
    TNextOf(QStringView Line, QChar Wanted) : FLine(Line), FWanted(Wanted) {}
    qsizetype From(qsizetype Pos) {
        if (FFound == -1 && FSearchedFrom <= Pos)
            return -1;
        if (FFound >= Pos && FSearchedFrom <= Pos)
            return FFound;
        FSearchedFrom = Pos;
        FFound = FLine.indexOf(FWanted, Pos);
        return FFound;
    }

private:
    QStringView FLine;
    QChar FWanted;
    qsizetype FSearchedFrom = std::numeric_limits<qsizetype>::max();
    qsizetype FFound = -1;
};

// Reads a text in one pass: the time is linear in its length, whatever its codes.
class TStyleReader {
public:
    std::vector<TCaptionLine> Read(const QString& Text) {
        QString Normal = Text;
        Normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        Normal.replace(u'\r', u'\n');
        std::vector<TCaptionLine> Lines;
        for (const QString& Line : Normal.split(u'\n'))
            Lines.push_back(ReadLine(Line));
        return Lines;
    }

private:
    TStyle FEntry;                  // {Y:...} codes: every line from here on
    int FTagItalic = 0, FTagBold = 0, FTagUnderline = 0; // open SubRip tags
    // Open SubRip font tags, each with the settings in force inside it (its own over
    // those of the tags around it), so that a character costs the same at any depth.
    std::vector<TFontFrame> FFonts;

    TCaptionLine ReadLine(QStringView Line) {
        TStyle LineStyle; // {y:...} codes and the leading "/"
        TCaptionLine Runs;
        bool AtStart = true;
        TNextOf NextOpen(Line, u'{'), NextClose(Line, u'}'), NextTagEnd(Line, u'>');
        qsizetype I = 0;
        while (I < Line.size()) {
            const QChar C = Line[I];
            if (C == u'{') {
                const qsizetype End = NextClose.From(I + 1);
                const qsizetype Open = NextOpen.From(I + 1);
                if (End > I && (Open < 0 || Open > End) && IsCode(Line.sliced(I + 1, End - I - 1))) {
                    Code(Line.sliced(I + 1, End - I - 1), LineStyle);
                    I = End + 1;
                    continue;
                }
            } else if (C == u'<') {
                const qsizetype End = NextTagEnd.From(I + 1);
                if (End > I && Tag(Line.sliced(I + 1, End - I - 1))) {
                    I = End + 1;
                    continue;
                }
            } else if (C == u'/' && AtStart) {
                LineStyle.Italic = 1;
                ++I;
                AtStart = false;
                continue;
            }
            AtStart = AtStart && C.isSpace();
            Append(Runs, C, LineStyle);
            ++I;
        }
        return Runs;
    }

    // A {...} group that is a code: MicroDVD's "{y:i}" (a letter and a colon) or an
    // override block "{\an8\pos(10,20)}" of the codes ffmpeg and the editors write into
    // SubRip. Any other "{word}" is text.
    // The caller has made sure that Body holds no "{".
    static bool IsCode(QStringView Body) {
        return Body.startsWith(u'\\') || (Body.size() >= 2 && Body[0].isLetter() && Body[1] == u':');
    }

    // One {...} code; unknown ones only vanish.
    void Code(QStringView Body, TStyle& LineStyle) {
        if (Body.size() < 2 || Body[1] != u':')
            return;
        const QChar Kind = Body[0];
        TStyle& Target = Kind.isUpper() ? FEntry : LineStyle;
        const QStringView Value = Body.sliced(2).trimmed();
        switch (Kind.toLower().unicode()) {
        case u'y':
            for (QChar L : Value) {
                switch (L.toLower().unicode()) {
                case u'i': Target.Italic = 1; break;
                case u'b': Target.Bold = 1; break;
                case u'u': Target.Underline = 1; break;
                default: break;
                }
            }
            break;
        case u'c': {
            QStringView Hex = Value;
            if (Hex.startsWith(u'$'))
                Hex = Hex.sliced(1);
            uint32_t Bgr;
            if (HexValue(Hex, Bgr))
                Target.Color = Bgr & 0xFFFFFF;
            break;
        }
        case u'f':
            if (!Value.isEmpty())
                Target.FontName = Value.toString();
            break;
        case u's': {
            bool Ok = false;
            const int Size = Value.toInt(&Ok);
            if (Ok && Size > 0 && Size <= 500)
                Target.FontSize = Size;
            break;
        }
        default:
            break;
        }
    }

    // One <...> tag body: true when it is a tag (known or not) and so is removed; "< 3 >"
    // and the like are text.
    bool Tag(QStringView Body) {
        // A WebVTT time stamp of karaoke text ("<00:01.500>") marks a moment, not text.
        static const QRegularExpression TimeStamp(QStringLiteral(R"(^(\d+:)?\d{2}:\d{2}\.\d{3}$)"));
        if (!Body.isEmpty() && Body[0].isDigit() && TimeStamp.match(Body).hasMatch())
            return true;
        const bool Closing = Body.startsWith(u'/');
        const QStringView Rest = Closing ? Body.sliced(1) : Body;
        if (Rest.isEmpty() || !Rest[0].isLetter())
            return false;
        qsizetype NameEnd = 0;
        while (NameEnd < Rest.size() && Rest[NameEnd].isLetterOrNumber())
            ++NameEnd;
        const QString Name = Rest.first(NameEnd).toString().toLower();
        const int Step = Closing ? -1 : 1;
        auto Count = [&](int& N) { N = std::max(0, N + Step); };
        if (Name == u"i")
            Count(FTagItalic);
        else if (Name == u"b")
            Count(FTagBold);
        else if (Name == u"u")
            Count(FTagUnderline);
        else if (Name == u"font") {
            if (Closing) {
                if (!FFonts.empty())
                    FFonts.pop_back();
            } else {
                const QStringView Attrs = Rest.sliced(NameEnd);
                TFontFrame Frame = FFonts.empty() ? TFontFrame() : FFonts.back();
                if (const auto Color = Attribute(Attrs, QLatin1String("color")))
                    if (const auto Value = HtmlColor(*Color))
                        Frame.Color = Value;
                if (const auto Face = Attribute(Attrs, QLatin1String("face")))
                    if (const QString Name = Face->trimmed(); !Name.isEmpty())
                        Frame.FontName = Name;
                if (const auto Size = Attribute(Attrs, QLatin1String("size"))) {
                    bool Ok = false;
                    const int Points = Size->toInt(&Ok);
                    if (Ok && Points > 0 && Points <= 500)
                        Frame.FontSize = Points;
                }
                FFonts.push_back(std::move(Frame));
            }
        }
        return true;
    }

    void Append(TCaptionLine& Runs, QChar C, const TStyle& LineStyle) const {
        TCaptionRun Style;
        Style.Italic = FTagItalic > 0 || FEntry.Italic > 0 || LineStyle.Italic > 0;
        Style.Bold = FTagBold > 0 || FEntry.Bold > 0 || LineStyle.Bold > 0;
        Style.Underline = FTagUnderline > 0 || FEntry.Underline > 0 || LineStyle.Underline > 0;
        // The innermost setting wins: a line code over an entry code over open font tags
        // (a tag opened later over one opened earlier).
        std::optional<uint32_t> Color = FEntry.Color;
        QString Face = FEntry.FontName;
        int Size = FEntry.FontSize;
        if (!FFonts.empty()) {
            const TFontFrame& F = FFonts.back();
            if (F.Color)
                Color = F.Color;
            if (!F.FontName.isEmpty())
                Face = F.FontName;
            if (F.FontSize)
                Size = F.FontSize;
        }
        if (LineStyle.Color)
            Color = LineStyle.Color;
        if (!LineStyle.FontName.isEmpty())
            Face = LineStyle.FontName;
        if (LineStyle.FontSize)
            Size = LineStyle.FontSize;
        Style.HasColor = Color.has_value();
        Style.Color = Color.value_or(0);
        Style.FontName = Face;
        Style.FontSize = Size;
        if (!Runs.empty()) {
            // The style compared without the text: swapping costs nothing, copying the
            // run's text for every character would make a long line quadratic.
            TCaptionRun& Last = Runs.back();
            QString Saved;
            Saved.swap(Last.Text);
            const bool Same = Last == Style;
            Last.Text.swap(Saved);
            if (Same) {
                Last.Text += C;
                return;
            }
        }
        Style.Text = C;
        Runs.push_back(std::move(Style));
    }
};

} // namespace

std::vector<TCaptionLine> ParseCaptionStyles(const QString& Text) {
    return TStyleReader().Read(Text);
}

bool CaptionHasStyles(const std::vector<TCaptionLine>& Lines) {
    for (const TCaptionLine& Line : Lines)
        for (const TCaptionRun& R : Line)
            if (R.Italic || R.Bold || R.Underline || R.HasColor || !R.FontName.isEmpty() || R.FontSize)
                return true;
    return false;
}

QString CaptionRichText(const std::vector<TCaptionLine>& Lines) {
    QStringList Out;
    for (const TCaptionLine& Line : Lines) {
        QString S;
        for (const TCaptionRun& R : Line) {
            QString Run = R.Text.toHtmlEscaped();
            QStringList Css;
            if (R.HasColor)
                Css << QStringLiteral("color:#%1%2%3")
                           .arg(R.Color & 0xFF, 2, 16, QChar(u'0'))
                           .arg(R.Color >> 8 & 0xFF, 2, 16, QChar(u'0'))
                           .arg(R.Color >> 16 & 0xFF, 2, 16, QChar(u'0'));
            if (!R.FontName.isEmpty())
                Css << QStringLiteral("font-family:'%1'").arg(QString(R.FontName).remove(u'\'').toHtmlEscaped());
            if (R.FontSize)
                Css << QStringLiteral("font-size:%1pt").arg(R.FontSize);
            if (!Css.isEmpty())
                Run = QStringLiteral("<span style=\"%1\">%2</span>").arg(Css.join(u';'), Run);
            if (R.Underline)
                Run = QStringLiteral("<u>%1</u>").arg(Run);
            if (R.Bold)
                Run = QStringLiteral("<b>%1</b>").arg(Run);
            if (R.Italic)
                Run = QStringLiteral("<i>%1</i>").arg(Run);
            S += Run;
        }
        Out << S;
    }
    return Out.join(QStringLiteral("<br>"));
}

QString CaptionPlainText(const std::vector<TCaptionLine>& Lines) {
    QStringList Out;
    for (const TCaptionLine& Line : Lines) {
        QString S;
        for (const TCaptionRun& Run : Line)
            S += Run.Text;
        Out << S;
    }
    return Out.join(u'\n');
}

TCaptionPlacement CaptionPlacement(const QString& Text) {
    TCaptionPlacement Result;
    static const QRegularExpression Block(QStringLiteral(R"(\{(\\[^{}]*)\})"));
    static const QRegularExpression An(QStringLiteral(R"(\\an([1-9]))"));
    static const QRegularExpression A(QStringLiteral(R"(\\a(\d{1,2})(?!\d))"));
    static const QRegularExpression Pos(
        QStringLiteral(R"(\\pos\(\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*\))"));
    // The first of each code counts, as in the renderers of the form.
    bool HaveAlign = false;
    for (auto It = Block.globalMatch(Text); It.hasNext();) {
        const QString Codes = It.next().captured(1);
        if (!HaveAlign) {
            if (const auto M = An.match(Codes); M.hasMatch()) {
                Result.Align = M.captured(1).toInt();
                HaveAlign = true;
            } else if (const auto L = A.match(Codes); L.hasMatch()) {
                // The older numbering: 1..3 bottom, +4 top, +8 middle.
                const int N = L.captured(1).toInt();
                const int Column = (N - 1) % 4 + 1, Row = N >= 9 ? 1 : N >= 5 ? 2 : 0;
                if (Column <= 3 && N <= 11) {
                    Result.Align = Column + 3 * Row;
                    HaveAlign = true;
                }
            }
        }
        if (!Result.HasPos)
            if (const auto M = Pos.match(Codes); M.hasMatch()) {
                Result.HasPos = true;
                Result.X = M.captured(1).toDouble();
                Result.Y = M.captured(2).toDouble();
            }
    }
    return Result;
}
