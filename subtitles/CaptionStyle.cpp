// Reading the styling codes of a subtitle's text into runs.
//
// Two families of codes are understood, wherever they appear in a text:
//  - MicroDVD: a "/" opening a line makes that line italic; {y:i} {y:b} {y:u} (letters may
//    be combined, "{y:i,b}") style the rest of their own line, {Y:...} every line of the
//    entry; {c:$BBGGRR} / {C:...} colour, {f:name} / {F:...} face, {s:size} / {S:...}
//    size, lower case for the line, upper case for the entry.
//  - SubRip (HTML-like): <i> <b> <u> and <font color=... face=... size=...>, each closed by
//    its own </...>; they nest and may span lines.
//  - ASS override blocks "{\\...}" in SubRip text and in scripts' events shown as text:
//    removed, their italic, bold, underline, colour and face tags drawn (CaptionPlacement
//    reads their position), as WebVTT's time stamps "<00:01.500>" and class and voice
//    tags are removed; ASS's escapes "\\N", "\\n" and "\\h" are line breaks and spaces.
// Any other <tag> is removed from what is drawn; a "{word}" that is no code stays text.
#include "subtitles/CaptionStyle.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>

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
    explicit TStyleReader(bool SoftBreaks) : FSoftBreaks(SoftBreaks) {}

    std::vector<TCaptionLine> Read(const QString& Text) {
        QString Normal = Text;
        Normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        Normal.replace(u'\r', u'\n');
        std::vector<TCaptionLine> Lines;
        for (const QString& Line : Normal.split(u'\n'))
            ReadLine(Line, Lines);
        return Lines;
    }

private:
    bool FSoftBreaks;               // "\n" breaks the line
    // What override blocks set; unset is the subtitle's own style.
    struct TOverride {
        std::optional<bool> Italic, Bold, Underline;
        std::optional<uint32_t> Color;
        std::optional<QString> FontName;
    } FOverride;
    TStyle FEntry;                  // {Y:...} codes: every line from here on
    int FTagItalic = 0, FTagBold = 0, FTagUnderline = 0; // open SubRip tags
    // Open SubRip font tags, each with the settings in force inside it (its own over
    // those of the tags around it), so that a character costs the same at any depth.
    std::vector<TFontFrame> FFonts;

    // The runs of one line of the text; its "\N" (and "\n" when soft breaks break) end
    // one line of runs and begin the next, whose style goes on.
    void ReadLine(QStringView Line, std::vector<TCaptionLine>& Lines) {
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
            } else if (C == u'\\' && I + 1 < Line.size()) {
                // The escapes of ASS text, which ffmpeg and the players read in SubRip
                // too: "\N" a line break, "\h" a space that never breaks, "\n" a break
                // only where the script asks soft breaks to break (WrapStyle 2), else a
                // space.
                const QChar Next = Line[I + 1];
                if (Next == u'N' || (Next == u'n' && FSoftBreaks)) {
                    Lines.push_back(std::move(Runs));
                    Runs = TCaptionLine();
                    I += 2;
                    continue;
                }
                if (Next == u'n' || Next == u'h') {
                    AtStart = false;
                    Append(Runs, Next == u'n' ? QChar(u' ') : QChar(0x00A0), LineStyle);
                    I += 2;
                    continue;
                }
            }
            AtStart = AtStart && C.isSpace();
            Append(Runs, C, LineStyle);
            ++I;
        }
        Lines.push_back(std::move(Runs));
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
        if (Body.startsWith(u'\\')) {
            Override(Body);
            return;
        }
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

    // The tags of an override block "{\\i1\\c&H0000FF&}" that a run can show, in force
    // to the end of the text (across its line breaks) as in libass: \\i \\b \\u with 1 or
    // 0 (\\b also a weight), \\c or \\1c with a colour &HBBGGRR&, \\fn with a face; the
    // tag alone, or \\r, gives the subtitle's own style back. Sizes, positions and the
    // rest are left to the drawing of scripts.
    void Override(QStringView Body) {
        for (QStringView Tag : Body.split(u'\\', Qt::SkipEmptyParts)) {
            Tag = Tag.trimmed();
            auto Flag = [&](QStringView Name, std::optional<bool>& Target) {
                if (!Tag.startsWith(Name))
                    return false;
                const QStringView Value = Tag.sliced(Name.size());
                bool Ok = false;
                const int N = Value.toInt(&Ok);
                if (Value.isEmpty())
                    Target.reset();
                else if (Ok && Value.front().isDigit())
                    Target = Name == u"b" ? N == 1 || N >= 600 : N != 0;
                else
                    return false;
                return true;
            };
            if (Flag(u"i", FOverride.Italic) || Flag(u"b", FOverride.Bold) || Flag(u"u", FOverride.Underline))
                continue;
            if (Tag == u"r" || (Tag.startsWith(u'r') && !Tag.startsWith(u"rnd"))) {
                FOverride = TOverride();
            } else if (Tag.startsWith(u"fn")) {
                FOverride.FontName = Tag.sliced(2).trimmed().toString();
            } else if (Tag == u"c" || Tag == u"1c") {
                FOverride.Color.reset();
            } else if (Tag.startsWith(u"c&") || Tag.startsWith(u"1c&")) {
                QStringView Hex = Tag.sliced(Tag.indexOf(u'&') + 1);
                if (Hex.startsWith(u'H') || Hex.startsWith(u'h'))
                    Hex = Hex.sliced(1);
                if (Hex.endsWith(u'&'))
                    Hex.chop(1);
                uint32_t Bgr;
                if (HexValue(Hex, Bgr))
                    FOverride.Color = Bgr & 0xFFFFFF;
            }
        }
    }

    // One <...> tag body: true when it is a tag (known or not) and so is removed; "< 3 >"
    // and the like are text.
    bool Tag(QStringView Body) {
        // A WebVTT time stamp of karaoke text ("<00:01.500>") marks a moment, not text.
        // Enhanced LRC writes the word times in hundredths ("<00:01.50>").
        static const QRegularExpression TimeStamp(QStringLiteral(R"(^(\d+:)?\d{2}:\d{2}\.\d{2,3}$)"));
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
        // An override block's tags have the last word: a "\\i0" ends what "<i>" began.
        Style.Italic = FOverride.Italic.value_or(Style.Italic);
        Style.Bold = FOverride.Bold.value_or(Style.Bold);
        Style.Underline = FOverride.Underline.value_or(Style.Underline);
        if (FOverride.Color)
            Color = FOverride.Color;
        if (FOverride.FontName && !FOverride.FontName->isEmpty())
            Face = *FOverride.FontName;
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

std::vector<TCaptionLine> ParseCaptionStyles(const QString& Text, bool SoftBreaks) {
    return TStyleReader(SoftBreaks).Read(Text);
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

namespace {

// The script size placements are given in (see TCaptionPlacement).
constexpr double PlacementWidth = 384, PlacementHeight = 288;

// A WebVTT percentage, "12.5%", as 0..100.
bool VttPercentage(QStringView S, double& Value) {
    static const QRegularExpression Form(QStringLiteral(R"(^\d+(?:\.\d+)?%$)"));
    if (!Form.match(S).hasMatch())
        return false;
    Value = S.chopped(1).toDouble();
    return Value <= 100;
}

// The number Word stands for among Words; -1 for none.
int Keyword(QStringView Word, std::initializer_list<std::pair<QStringView, int>> Words) {
    for (const auto& [Name, Number] : Words)
        if (Word == Name)
            return Number;
    return -1;
}

} // namespace

TCaptionPlacement VttCuePlacement(QStringView Settings) {
    enum { Left, Centre, Right };
    int Align = Centre;
    bool HasPosition = false;
    double Position = 50, Size = 100;
    int PositionAlign = -1; // Left, Centre or Right of the cue box; -1: as the text is aligned
    bool HasLine = false, LinePercent = false;
    double Line = 0;
    int LineAlign = 0; // 0 start (the cue's top on the line), 1 centre, 2 end
    // Each setting is "name:value"; a value that is not understood drops that setting.
    static const QRegularExpression Blanks(QStringLiteral(R"(\s+)"));
    const QStringList Parts = Settings.toString().split(Blanks, Qt::SkipEmptyParts);
    for (const QString& PartText : Parts) {
        const QStringView Part(PartText);
        const qsizetype Colon = Part.indexOf(u':');
        if (Colon <= 0)
            continue;
        const QStringView Name = Part.first(Colon);
        const QStringView Value = Part.sliced(Colon + 1);
        const qsizetype Comma = Value.indexOf(u',');
        const QStringView Main = Comma < 0 ? Value : Value.first(Comma);
        const QStringView Extra = Comma < 0 ? QStringView() : Value.sliced(Comma + 1);
        double Number;
        if (Name == u"line") {
            int Alignment = Keyword(Extra, {{u"start", 0}, {u"center", 1}, {u"middle", 1}, {u"end", 2}});
            if (Comma < 0)
                Alignment = 0;
            else if (Alignment < 0)
                continue;
            static const QRegularExpression LineNumber(QStringLiteral(R"(^-?\d+(?:\.\d+)?$)"));
            if (VttPercentage(Main, Number)) {
                LinePercent = true;
            } else if (LineNumber.match(Main).hasMatch()) {
                LinePercent = false;
                Number = Main.toDouble();
            } else {
                continue;
            }
            HasLine = true;
            Line = Number;
            LineAlign = Alignment;
        } else if (Name == u"position") {
            const int Alignment = Keyword(Extra, {{u"line-left", Left}, {u"start", Left}, {u"center", Centre},
                                                  {u"middle", Centre}, {u"line-right", Right}, {u"end", Right}});
            if (Comma >= 0 && Alignment < 0 && Extra != u"auto")
                continue;
            if (!VttPercentage(Main, Number))
                continue;
            HasPosition = true;
            Position = Number;
            PositionAlign = Alignment;
        } else if (Name == u"size") {
            if (VttPercentage(Value, Number))
                Size = Number;
        } else if (Name == u"align") {
            if (const int A = Keyword(Value, {{u"start", Left}, {u"left", Left}, {u"center", Centre},
                                              {u"middle", Centre}, {u"end", Right}, {u"right", Right}});
                A >= 0)
                Align = A;
        }
    }
    // The cue box: its position (by default the edge or the middle the text is aligned
    // to) is the box's left edge, centre or right edge; a box that would stick out of the
    // picture is made narrower, as browsers do.
    if (!HasPosition)
        Position = Align == Left ? 0 : Align == Right ? 100 : 50;
    const int BoxAnchor = PositionAlign >= 0 ? PositionAlign : Align;
    const double MaxSize = BoxAnchor == Left    ? 100 - Position
                           : BoxAnchor == Right ? Position
                                                : 2 * std::min(Position, 100 - Position);
    Size = std::min(Size, MaxSize);
    const double BoxLeft = BoxAnchor == Left ? Position : BoxAnchor == Right ? Position - Size : Position - Size / 2;
    const double X = Align == Left ? BoxLeft : Align == Right ? BoxLeft + Size : BoxLeft + Size / 2;
    // Lines numbered from the top (0, 1, ...) or from the bottom (-1, -2, ...), each as
    // high as a line of the browsers' default cue text (5% of the picture, spaced 1.2).
    constexpr double LineStep = 6.0;
    int Row = 0; // 0 bottom, 1 middle, 2 top: which edge of the text stands at Y
    double Y = 100;
    bool AtEdge = true; // Y is the picture's top or bottom: the window's own margin applies
    if (HasLine && LinePercent) {
        Row = LineAlign == 0 ? 2 : LineAlign == 1 ? 1 : 0;
        Y = Line;
        AtEdge = false;
    } else if (HasLine && Line >= 0) {
        Row = 2;
        Y = std::min(100.0, std::floor(Line) * LineStep);
        AtEdge = Y == 0;
    } else if (HasLine) {
        Y = std::max(0.0, 100 - (std::floor(-Line) - 1) * LineStep);
        AtEdge = Y == 100;
    }
    TCaptionPlacement Result;
    Result.Align = Align + 1 + 3 * Row;
    // Text along an edge where its alignment puts it: the margins of the window place it.
    if (AtEdge && X == (Align == Left ? 0 : Align == Right ? 100 : 50))
        return Result;
    Result.HasPos = true;
    Result.X = X * PlacementWidth / 100;
    // A cue at the bottom keeps the margin a subtitle has there.
    Result.Y = (AtEdge && Row == 0 ? 100 - 100.0 / 24 : AtEdge && Row == 2 ? 100.0 / 24 : Y) * PlacementHeight / 100;
    return Result;
}

TCaptionPlacement SubRipBoxPlacement(QStringView Coordinates) {
    int Values[4] = {-1, -1, -1, -1}; // X1, X2, Y1, Y2
    static const QRegularExpression Form(QStringLiteral(R"((?:^|\s)([XY])([12])\s*:\s*(\d{1,5})(?=\s|$))"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (auto It = Form.globalMatch(Coordinates); It.hasNext();) {
        const QRegularExpressionMatch M = It.next();
        const int Index = (M.capturedView(1).compare(u"Y", Qt::CaseInsensitive) == 0 ? 2 : 0) +
                          (M.capturedView(2) == u"2" ? 1 : 0);
        Values[Index] = M.capturedView(3).toInt();
    }
    const int X1 = Values[0], X2 = Values[1], Y1 = Values[2], Y2 = Values[3];
    TCaptionPlacement Result;
    if (X1 < 0 || Y1 < 0)
        return Result;
    Result.HasPos = true;
    if (X2 > X1 && Y2 > Y1) {
        Result.Align = 5;
        Result.X = (X1 + X2) / 2.0 * PlacementWidth / 720;
        Result.Y = (Y1 + Y2) / 2.0 * PlacementHeight / 480;
    } else {
        Result.Align = 7;
        Result.X = X1 * PlacementWidth / 720;
        Result.Y = Y1 * PlacementHeight / 480;
    }
    return Result;
}
