// The subtitle forms that are files of their own: WebVTT, SubViewer 1 and 2 and LRC, and the
// forms that are recognised but not read. See TextCaptionForms.h.
#include "subtitles/TextCaptionForms.h"
#include "subtitles/CaptionStyle.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

constexpr double NoTime = std::numeric_limits<double>::quiet_NaN();

bool IsBlank(QStringView Line) {
    return TrimControls(Line).isEmpty();
}

QString Digits(int64_t N, int Width) {
    return QStringLiteral("%1").arg(N, Width, 10, QChar(u'0'));
}

// The lines of a header kept with LF, written with CR LF.
QString HeaderLines(const QString& Header) {
    QString Out;
    for (QStringView Line : QStringView(Header).split(u'\n'))
        Out += Line.toString() + QStringLiteral("\r\n");
    return Out;
}

// The end a form that must write one gives an entry without it: as the search ends it.
double EndForWriting(const std::vector<std::unique_ptr<TFilmCaptionData>>& Items, size_t I) {
    const TFilmCaptionData& E = *Items[I];
    if (E.HasStopTime())
        return E.FStopTime;
    double Stop = E.DisplayEnd();
    if (I + 1 < Items.size() && Items[I + 1]->FStartTime > E.FStartTime)
        Stop = std::min(Stop, Items[I + 1]->FStartTime);
    return Stop;
}

// The non-blank lines of an entry's text, each trimmed.
QStringList TextLines(const QString& Text) {
    QStringList Lines;
    for (const QString& Line : BarredText(Text).split(u'|'))
        if (const QStringView Trimmed = TrimControls(Line); !Trimmed.isEmpty())
            Lines << Trimmed.toString();
    return Lines;
}

// ---- WebVTT ---------------------------------------------------------------------------

// A WebVTT time "mm:ss.ttt" or "h...:mm:ss.ttt" from Pos on (a "," for the "." is taken
// too); Pos moves past it. LongForm tells whether it had hours.
bool VttTime(QStringView S, qsizetype& Pos, double& Seconds, bool& LongForm) {
    static const QRegularExpression Form(QStringLiteral(R"(\G(?:(\d+):)?(\d{1,2}):(\d{2})[.,](\d{1,3}))"));
    const QRegularExpressionMatch M = Form.match(S, Pos);
    if (!M.hasMatch())
        return false;
    LongForm = M.capturedLength(1) > 0;
    const QStringView Fraction = M.capturedView(4);
    Seconds = M.capturedView(1).toLongLong() * 3600.0 + M.capturedView(2).toInt() * 60.0 +
              M.capturedView(3).toInt() + Fraction.toInt() / std::pow(10.0, double(Fraction.size()));
    Seconds = std::round(Seconds * 1000) / 1000;
    Pos = M.capturedEnd(0);
    return true;
}

struct TVttTiming {
    double Start = 0, Stop = 0;
    bool LongForm = false;
    QString Settings;
};

// "start --> end settings".
bool VttTimingLine(QStringView Line, TVttTiming& T) {
    qsizetype Pos = 0;
    while (Pos < Line.size() && Line[Pos].unicode() <= 32)
        ++Pos;
    bool LongStart, LongStop;
    if (!VttTime(Line, Pos, T.Start, LongStart))
        return false;
    while (Pos < Line.size() && Line[Pos].unicode() <= 32)
        ++Pos;
    if (!Line.sliced(Pos).startsWith(u"-->"))
        return false;
    Pos += 3;
    while (Pos < Line.size() && Line[Pos].unicode() <= 32)
        ++Pos;
    if (!VttTime(Line, Pos, T.Stop, LongStop))
        return false;
    if (Pos < Line.size() && Line[Pos].unicode() > 32)
        return false;
    T.LongForm = LongStart || LongStop;
    T.Settings = TrimControls(Line.sliced(Pos)).toString();
    return true;
}

// A block that starts with Word alone or followed by a blank ("NOTE", "STYLE", "REGION").
bool BlockKeyword(QStringView Line, QStringView Word) {
    return Line.startsWith(Word) && (Line.size() == Word.size() || Line[Word.size()] == u' ' ||
                                     Line[Word.size()] == u'\t');
}

bool VttRecognise(const std::vector<QStringView>& Lines) {
    if (!Lines.empty() && BlockKeyword(Lines[0], u"WEBVTT"))
        return true;
    // Without its header: cue times without hours and with a full stop before the
    // milliseconds, which no other form writes (SubRip without hours has a comma).
    for (QStringView Line : Lines) {
        TVttTiming T;
        if (Line.contains(u"-->") && VttTimingLine(Line, T))
            return !T.LongForm && !Line.first(Line.indexOf(u"-->")).contains(u',');
    }
    return false;
}

// A "<" that opens a tag of cue text: "<i>", "</c>", "<c.loud>", "<v Anna>", "<00:01.500>".
bool OpensVttTag(QStringView Rest) {
    static const QRegularExpression Tag(QStringLiteral(R"(^</?(?:[A-Za-z][^<>]*|\d[\d:.]*)>)"));
    return Tag.match(Rest).hasMatch();
}

// Cue text as the list keeps it: the character references read as their characters,
// except a "&lt;" whose "<" would open a tag in the text read (it stays as it is, so
// that it never turns into one). VttEscaped writes the text back the same way.
QString VttUnescaped(QStringView Line) {
    static const struct {
        QStringView Name;
        QChar Char;
    } References[] = {{u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'},
                      {u"&nbsp;", QChar(0x00A0)}, {u"&lrm;", QChar(0x200E)}, {u"&rlm;", QChar(0x200F)}};
    QString Out;
    Out.reserve(Line.size());
    std::vector<qsizetype> FromReference; // where a "<" came from "&lt;"
    for (qsizetype I = 0; I < Line.size(); ++I) {
        bool Taken = false;
        if (Line[I] == u'&')
            for (const auto& R : References)
                if (Line.sliced(I).startsWith(R.Name)) {
                    if (R.Char == u'<')
                        FromReference.push_back(Out.size());
                    Out += R.Char;
                    I += R.Name.size() - 1;
                    Taken = true;
                    break;
                }
        if (!Taken)
            Out += Line[I];
    }
    // From the right: a tag looks only rightwards, at what is final there.
    for (auto It = FromReference.rbegin(); It != FromReference.rend(); ++It)
        if (OpensVttTag(QStringView(Out).sliced(*It)))
            Out.replace(*It, 1, QStringLiteral("&lt;"));
    return Out;
}

// The cue's fields besides its times and text: identifier, settings and whether its
// times were written with hours, one per line.
QString VttFields(const QString& Id, const TVttTiming& T) {
    return Id + u'\n' + T.Settings + u'\n' + (T.LongForm ? QStringLiteral("h") : QString());
}

void VttRead(const std::vector<QStringView>& Lines, TFormRead& Read) {
    size_t I = 0;
    QStringList Header;
    auto Skip = [&] {
        while (I < Lines.size() && IsBlank(Lines[I]))
            ++I;
    };
    // The block from I up to a blank line, kept whole in the header.
    auto KeepBlock = [&] {
        QStringList Block;
        for (; I < Lines.size() && !IsBlank(Lines[I]); ++I)
            Block << Lines[I].toString();
        Header << Block.join(u'\n');
    };
    if (!Lines.empty() && BlockKeyword(Lines[0], u"WEBVTT"))
        KeepBlock();
    while (true) {
        Skip();
        if (I >= Lines.size())
            break;
        const QStringView First = Lines[I];
        if (BlockKeyword(First, u"NOTE") || BlockKeyword(First, u"STYLE") || BlockKeyword(First, u"REGION")) {
            KeepBlock();
            continue;
        }
        QString Id;
        TVttTiming Timing;
        if (!VttTimingLine(First, Timing)) {
            if (I + 1 < Lines.size() && !First.contains(u"-->") && VttTimingLine(Lines[I + 1], Timing)) {
                Id = First.toString();
                ++I;
            } else {
                // Not a cue: nothing of the block is understood.
                for (; I < Lines.size() && !IsBlank(Lines[I]); ++I)
                    Read.NotUnderstood(I);
                continue;
            }
        }
        ++I;
        QStringList Text;
        // A line with an arrow ends the text: a cue's payload never holds one.
        for (; I < Lines.size() && !IsBlank(Lines[I]) && !Lines[I].contains(u"-->"); ++I)
            Text << VttUnescaped(TrimControls(Lines[I]));
        auto E = std::make_unique<TFilmCaptionData>(Text.join(u'|'), Timing.Start);
        E->FStopTime = Timing.Stop;
        E->FFormFields = VttFields(Id, Timing);
        E->FFormPlacement = VttCuePlacement(Timing.Settings);
        if (!E->FText.isEmpty())
            Read.Entries.push_back(std::move(E));
    }
    Read.Header = Header.join(QStringLiteral("\n\n"));
}

QString VttTimeText(double T, bool LongForm) {
    const auto Ms = int64_t(std::nearbyint(WritableSeconds(T) * 1000));
    const int64_t H = Ms / 3600000;
    QString Out = LongForm || H > 0 ? Digits(H, 2) + u':' : QString();
    return Out + Digits(Ms / 60000 % 60, 2) + u':' + Digits(Ms / 1000 % 60, 2) + u'.' + Digits(Ms % 1000, 3);
}

// A text line as cue text: an ampersand, a no-break space, the direction marks and a "<"
// that opens no tag are written as the character references the form asks for (a kept
// "&lt;" that would open a tag stays), and an arrow, which would end the cue, is broken.
QString VttEscaped(const QString& Line) {
    QString Out;
    for (qsizetype I = 0; I < Line.size(); ++I) {
        const QChar C = Line[I];
        const QStringView Rest = QStringView(Line).sliced(I);
        if (C == u'&' && !(Rest.startsWith(u"&lt;") && OpensVttTag(QString(u'<') + Rest.sliced(4).toString())))
            Out += QStringLiteral("&amp;");
        else if (C == u'\u00A0')
            Out += QStringLiteral("&nbsp;");
        else if (C == u'\u200E')
            Out += QStringLiteral("&lrm;");
        else if (C == u'\u200F')
            Out += QStringLiteral("&rlm;");
        else if (C == u'<' && !OpensVttTag(Rest))
            Out += QStringLiteral("&lt;");
        else if (C == u'>' && I >= 2 && Line[I - 1] == u'-' && Line[I - 2] == u'-')
            Out += QStringLiteral("&gt;");
        else
            Out += C;
    }
    return Out;
}

QString VttWrite(const TFilmCaptionList& List) {
    // A file read without its "WEBVTT" line (its header then holds only its blocks) gets
    // one: without it the file is no WebVTT file.
    QString Header = List.FHeader;
    if (!BlockKeyword(Header, u"WEBVTT") && !Header.startsWith(QStringLiteral("WEBVTT\n")))
        Header = Header.isEmpty() ? QStringLiteral("WEBVTT") : QStringLiteral("WEBVTT\n\n") + Header;
    QString Out = HeaderLines(Header);
    for (size_t I = 0; I < List.FItems.size(); ++I) {
        const TFilmCaptionData& E = *List.FItems[I];
        const QStringList Lines = TextLines(E.FText);
        if (Lines.isEmpty())
            continue;
        const QStringList Fields = E.FFormFields.split(u'\n');
        const QString Id = Fields.value(0), Settings = Fields.value(1);
        const bool LongForm = Fields.value(2) == u"h";
        Out += QStringLiteral("\r\n");
        if (!Id.isEmpty())
            Out += Id + QStringLiteral("\r\n");
        Out += VttTimeText(E.FStartTime, LongForm) + QStringLiteral(" --> ") +
               VttTimeText(EndForWriting(List.FItems, I), LongForm) +
               (Settings.isEmpty() ? QString() : u' ' + Settings) + QStringLiteral("\r\n");
        for (const QString& Line : Lines)
            Out += VttEscaped(Line) + QStringLiteral("\r\n");
    }
    return Out;
}

// ---- SubViewer 2 ----------------------------------------------------------------------

bool SubViewerTiming(QStringView Line, double& Start, double& Stop) {
    static const QRegularExpression Form(QStringLiteral(
        R"(^\s*(\d{1,2}):(\d{2}):(\d{2})\.(\d{1,3})\s*,\s*(\d{1,2}):(\d{2}):(\d{2})\.(\d{1,3})\s*$)"));
    const QRegularExpressionMatch M = Form.match(Line);
    if (!M.hasMatch())
        return false;
    auto Time = [&](int First) {
        const QStringView Fraction = M.capturedView(First + 3);
        const double T = M.capturedView(First).toInt() * 3600.0 + M.capturedView(First + 1).toInt() * 60.0 +
                         M.capturedView(First + 2).toInt() +
                         Fraction.toInt() / std::pow(10.0, double(Fraction.size()));
        return std::round(T * 1000) / 1000;
    };
    Start = Time(1);
    Stop = Time(5);
    return true;
}

// A line of the header: "[INFORMATION]", "[TITLE]...", "[COLF]&HFFFFFF,[STYLE]...".
bool SubViewerHeaderLine(QStringView Line) {
    static const QRegularExpression Form(QStringLiteral(R"(^\s*\[[A-Za-z][A-Za-z ]*\])"));
    return Form.match(Line).hasMatch();
}

// The delay the header's "[DELAY]" line gives every subtitle, in seconds: its value
// (written right after the tag, or on the next line as SubViewer 1 writes it) times Unit,
// the seconds one step of it is: a frame of the film in SubViewer 2, a second in
// SubViewer 1. 0 without one.
double SubViewerDelay(const QStringList& HeaderLines, double Unit) {
    static const QRegularExpression Delay(QStringLiteral(R"(^\s*\[DELAY\]\s*([-+]?\d{1,9})?\s*$)"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression Number(QStringLiteral(R"(^\s*([-+]?\d{1,9})\s*$)"));
    for (qsizetype I = 0; I < HeaderLines.size(); ++I) {
        const QRegularExpressionMatch M = Delay.match(HeaderLines[I]);
        if (!M.hasMatch())
            continue;
        QStringView Value = M.capturedView(1);
        QRegularExpressionMatch Next;
        if (Value.isEmpty() && I + 1 < HeaderLines.size() && (Next = Number.match(HeaderLines[I + 1])).hasMatch())
            Value = Next.capturedView(1);
        // To the hundredths the forms hold, so that every time read stays on that grid.
        return Value.isEmpty() ? 0.0 : std::nearbyint(Value.toInt() * Unit * 100) / 100;
    }
    return 0.0;
}

double FrameSeconds(double FrameRate) {
    return 1.0 / (FrameRate >= 1.0 ? FrameRate : 25.0);
}

// The number on the line after a bare "[DELAY]" line of the header read so far.
bool SubViewerDelayValue(const QStringList& Header, QStringView Line) {
    static const QRegularExpression Number(QStringLiteral(R"(^\s*[-+]?\d{1,9}\s*$)"));
    return !Header.isEmpty() && Header.back().trimmed().compare(u"[DELAY]", Qt::CaseInsensitive) == 0 &&
           Number.match(Line).hasMatch();
}

bool SubViewerRecognise(const std::vector<QStringView>& Lines) {
    for (QStringView Line : Lines) {
        const QStringView Trimmed = TrimControls(Line);
        if (Trimmed.isEmpty())
            continue;
        if (Trimmed.compare(u"[INFORMATION]", Qt::CaseInsensitive) == 0 ||
            Trimmed.compare(u"[SUBTITLE]", Qt::CaseInsensitive) == 0)
            return true;
        double A, B;
        if (SubViewerTiming(Line, A, B))
            return true;
        // Only a header or a timing line may come first.
        if (!SubViewerHeaderLine(Line))
            return false;
    }
    return false;
}

void SubViewerRead(const std::vector<QStringView>& Lines, TFormRead& Read) {
    QStringList Header;
    bool InCues = false;
    double Delay = 0;
    for (size_t I = 0; I < Lines.size();) {
        double Start, Stop;
        if (SubViewerTiming(Lines[I], Start, Stop)) {
            QStringList Text;
            size_t J = I + 1;
            double NextStart, NextStop;
            for (; J < Lines.size() && !IsBlank(Lines[J]) && !SubViewerTiming(Lines[J], NextStart, NextStop); ++J)
                Text << TrimControls(Lines[J]).toString();
            QString Joined = Text.join(u'|');
            Joined.replace(QStringLiteral("[br]"), QStringLiteral("|"), Qt::CaseInsensitive);
            if (!InCues)
                Delay = SubViewerDelay(Header, FrameSeconds(Read.FrameRate));
            InCues = true;
            // Shown later by the header's delay; a save takes it off again.
            auto E = std::make_unique<TFilmCaptionData>(Joined, Start + Delay);
            E->FStopTime = Stop + Delay;
            if (!TextLines(Joined).isEmpty())
                Read.Entries.push_back(std::move(E));
            I = J;
            continue;
        }
        if (!IsBlank(Lines[I])) {
            if (!InCues && (SubViewerHeaderLine(Lines[I]) || SubViewerDelayValue(Header, Lines[I])))
                Header << Lines[I].toString();
            else
                Read.NotUnderstood(I);
        }
        ++I;
    }
    Read.Header = Header.join(u'\n');
}

QString CentisecondTime(double T) {
    const auto Cs = int64_t(std::nearbyint(WritableSeconds(T) * 100));
    return Digits(Cs / 360000, 2) + u':' + Digits(Cs / 6000 % 60, 2) + u':' + Digits(Cs / 100 % 60, 2) + u'.' +
           Digits(Cs % 100, 2);
}

QString SubViewerWrite(const TFilmCaptionList& List) {
    QString Out;
    if (!List.FHeader.isEmpty())
        Out = HeaderLines(List.FHeader);
    const double Delay = SubViewerDelay(List.FHeader.split(u'\n'), FrameSeconds(List.FFrameRate));
    for (size_t I = 0; I < List.FItems.size(); ++I) {
        const QStringList Lines = TextLines(List.FItems[I]->FText);
        if (Lines.isEmpty())
            continue;
        Out += CentisecondTime(List.FItems[I]->FStartTime - Delay) + u',' +
               CentisecondTime(EndForWriting(List.FItems, I) - Delay) + QStringLiteral("\r\n") +
               Lines.join(QStringLiteral("[br]")) + QStringLiteral("\r\n\r\n");
    }
    return Out;
}

// ---- SubViewer 1 ----------------------------------------------------------------------

// "******** START SCRIPT ********" (any number of stars around it) and its END line.
bool SubViewer1Mark(QStringView Line, QStringView Word) {
    const QStringView T = TrimControls(Line);
    if (!T.startsWith(u'*') || !T.endsWith(u'*'))
        return false;
    qsizetype B = 0, E = T.size();
    while (B < E && T[B] == u'*')
        ++B;
    while (E > B && T[E - 1] == u'*')
        --E;
    return TrimControls(T.sliced(B, E - B)).compare(Word.toString() + QStringLiteral(" SCRIPT"), Qt::CaseInsensitive) == 0;
}

// A time line "[hh:mm:ss]".
bool SubViewer1Time(QStringView Line, double& Seconds) {
    static const QRegularExpression Form(QStringLiteral(R"(^\s*\[(\d{1,6}):(\d{1,2}):(\d{1,2})\]\s*$)"));
    const QRegularExpressionMatch M = Form.match(Line);
    if (!M.hasMatch())
        return false;
    Seconds = M.capturedView(1).toLongLong() * 3600.0 + M.capturedView(2).toInt() * 60.0 + M.capturedView(3).toInt();
    return true;
}

// The START line, with nothing before it that another form reads (a SubRip text may say
// "**START SCRIPT**"), and a time line as the first line after it. The file begins with
// its header: a tag line ("[TITLE]") or the START line itself.
bool SubViewer1Recognise(const std::vector<QStringView>& Lines) {
    for (const QStringView Line : Lines) {
        const QStringView First = TrimControls(Line);
        if (First.isEmpty())
            continue;
        if (!SubViewer1Mark(Line, u"START") && !(First.startsWith(u'[') && First.endsWith(u']')))
            return false;
        break;
    }
    for (size_t I = 0; I < Lines.size(); ++I) {
        if (Lines[I].contains(u"-->"))
            return false;
        if (!SubViewer1Mark(Lines[I], u"START"))
            continue;
        for (size_t J = I + 1; J < Lines.size(); ++J) {
            double T;
            if (!IsBlank(Lines[J]))
                return SubViewer1Time(Lines[J], T);
        }
        return false;
    }
    return false;
}

// The "[end]" line that Subtitle Edit writes before the END line.
bool SubViewer1EndTag(QStringView Line) {
    return TrimControls(Line).compare(u"[end]", Qt::CaseInsensitive) == 0;
}

// The header is every line up to the START line, kept as it stands; the footer (an
// "[end]" line and the END line, as the file has them) is kept as the header's last line,
// its lines joined by CR (no line holds one), written after the subtitles.
void SubViewer1Read(const std::vector<QStringView>& Lines, TFormRead& Read) {
    QStringList Header;
    size_t I = 0;
    for (; I < Lines.size(); ++I) {
        Header << Lines[I].toString();
        if (SubViewer1Mark(Lines[I], u"START")) {
            ++I;
            break;
        }
    }
    // The delay is in seconds here, as ffmpeg reads it.
    const double Delay = SubViewerDelay(Header, 1.0);
    QStringList Footer;
    bool Ended = false; // the END line was read
    TFilmCaptionData* Last = nullptr;
    for (; I < Lines.size(); ++I) {
        if (IsBlank(Lines[I]))
            continue;
        double T, Next;
        if (Footer.isEmpty() && SubViewer1Time(Lines[I], T)) {
            const bool Text = I + 1 < Lines.size() && !IsBlank(Lines[I + 1]) && !SubViewer1Time(Lines[I + 1], Next) &&
                              !SubViewer1Mark(Lines[I + 1], u"END");
            if (!Text) {
                // A time alone ends the subtitle before it.
                if (Last && !Last->HasStopTime() && T + Delay >= Last->FStartTime)
                    Last->FStopTime = T + Delay;
                continue;
            }
            auto E = std::make_unique<TFilmCaptionData>(TrimControls(Lines[I + 1]).toString(), T + Delay);
            Last = E.get();
            Read.Entries.push_back(std::move(E));
            ++I;
        } else if (!Ended && Footer.isEmpty() && SubViewer1EndTag(Lines[I])) {
            Footer << Lines[I].toString();
        } else if (!Ended && SubViewer1Mark(Lines[I], u"END")) {
            Footer << Lines[I].toString();
            Ended = true;
        } else {
            Read.NotUnderstood(I);
        }
    }
    Header << Footer.join(u'\r');
    Read.Header = Header.join(u'\n');
}

QString SubViewer1Write(const TFilmCaptionList& List) {
    QStringList Header = List.FHeader.split(u'\n');
    const QString End = Header.size() > 1 ? Header.takeLast() : QString();
    const double Delay = SubViewerDelay(Header, 1.0);
    QString Out = List.FHeader.isEmpty() ? QString() : HeaderLines(Header.join(u'\n'));
    auto Time = [&](double T) {
        const auto S = int64_t(std::nearbyint(WritableSeconds(T - Delay)));
        return u'[' + Digits(S / 3600, 2) + u':' + Digits(S / 60 % 60, 2) + u':' + Digits(S % 60, 2) +
               QStringLiteral("]\r\n");
    };
    for (size_t I = 0; I < List.FItems.size(); ++I) {
        const QStringList Lines = TextLines(List.FItems[I]->FText);
        if (Lines.isEmpty())
            continue;
        Out += Time(List.FItems[I]->FStartTime) + Lines.join(u'|') + QStringLiteral("\r\n") +
               Time(EndForWriting(List.FItems, I)) + QStringLiteral("\r\n");
    }
    for (const QString& Line : End.split(u'\r', Qt::SkipEmptyParts))
        Out += Line + QStringLiteral("\r\n");
    return Out;
}

// ---- LRC ------------------------------------------------------------------------------

// The time tags at the start of a line ("[01:02.50][01:30.00]text"), in seconds, and
// where the text after them begins.
bool LrcTimes(QStringView Line, std::vector<double>& Times, qsizetype& TextFrom) {
    // Blanks and control codes between the tags are skipped, as they are trimmed off the
    // text: a text never begins with what reads as a time tag.
    static const QRegularExpression Tag(
        QStringLiteral(R"(\G[\x{0}-\x{20}]*\[(\d{1,3}):(\d{1,2})(?:[.:](\d{1,3}))?\])"));
    Times.clear();
    qsizetype Pos = 0;
    while (true) {
        const QRegularExpressionMatch M = Tag.match(Line, Pos);
        if (!M.hasMatch())
            break;
        const QStringView Fraction = M.capturedView(3);
        Times.push_back(M.capturedView(1).toInt() * 60.0 + M.capturedView(2).toInt() +
                        (Fraction.isEmpty() ? 0.0 : Fraction.toInt() / std::pow(10.0, double(Fraction.size()))));
        Pos = M.capturedEnd(0);
    }
    TextFrom = Pos;
    return !Times.empty();
}

// An ID tag "[ar:Artist]"; Name is its lower-case name.
bool LrcIdTag(QStringView Line, QString& Name, QString& Value) {
    static const QRegularExpression Form(QStringLiteral(R"(^\s*\[([A-Za-z#]+):(.*)\]\s*$)"));
    const QRegularExpressionMatch M = Form.match(Line);
    if (!M.hasMatch())
        return false;
    Name = M.captured(1).toLower();
    Value = M.captured(2).trimmed();
    return true;
}

bool LrcRecognise(const std::vector<QStringView>& Lines) {
    bool Timed = false;
    for (QStringView Line : Lines) {
        if (IsBlank(Line))
            continue;
        std::vector<double> Times;
        qsizetype From;
        QString Name, Value;
        if (LrcTimes(Line, Times, From))
            Timed = true;
        else if (!LrcIdTag(Line, Name, Value))
            return false; // the first lines are tags and timed lines
        if (Timed)
            return true;
    }
    return false;
}

void LrcRead(const std::vector<QStringView>& Lines, TFormRead& Read) {
    QStringList Header;
    double Offset = 0; // seconds the tag "[offset:+500]" moves every time earlier
    struct TLine {
        double Time;
        QString Text;
    };
    std::vector<TLine> Timed;
    for (size_t I = 0; I < Lines.size(); ++I) {
        std::vector<double> Times;
        qsizetype From;
        QString Name, Value;
        if (LrcTimes(Lines[I], Times, From)) {
            const QString Text = TrimControls(Lines[I].sliced(From)).toString();
            for (double T : Times)
                Timed.push_back({T, Text});
        } else if (LrcIdTag(Lines[I], Name, Value)) {
            bool Ok = false;
            const int Ms = Value.toInt(&Ok);
            // The offset goes into the times; the tag is not written back with them.
            if (Name == u"offset" && Ok)
                Offset = Ms / 1000.0;
            else
                Header << Lines[I].toString();
        } else if (!IsBlank(Lines[I])) {
            Read.NotUnderstood(I);
        }
    }
    std::stable_sort(Timed.begin(), Timed.end(), [](const TLine& A, const TLine& B) { return A.Time < B.Time; });
    // A line stays until the next one; a time without text ends the line before it.
    for (size_t I = 0; I < Timed.size(); ++I) {
        if (Timed[I].Text.isEmpty())
            continue;
        auto E = std::make_unique<TFilmCaptionData>(Timed[I].Text, std::max(0.0, Timed[I].Time - Offset));
        if (I + 1 < Timed.size())
            E->FStopTime = std::max(0.0, Timed[I + 1].Time - Offset);
        Read.Entries.push_back(std::move(E));
    }
    Read.Header = Header.join(u'\n');
}

QString LrcTime(double T) {
    const auto Cs = int64_t(std::nearbyint(WritableSeconds(T) * 100));
    return u'[' + Digits(std::min<int64_t>(Cs / 6000, 999), 2) + u':' + Digits(Cs / 100 % 60, 2) + u'.' +
           Digits(Cs % 100, 2) + u']';
}

QString LrcWrite(const TFilmCaptionList& List) {
    QString Out;
    if (!List.FHeader.isEmpty())
        Out = HeaderLines(List.FHeader);
    const auto& Items = List.FItems;
    for (size_t I = 0; I < Items.size(); ++I) {
        // One line of the file a subtitle: its lines joined by bars, as the reader takes
        // them.
        const QString Text = TrimControls(BarredText(Items[I]->FText)).toString();
        if (Text.isEmpty())
            continue;
        Out += LrcTime(Items[I]->FStartTime) + Text + QStringLiteral("\r\n");
        // An end the next line does not make is written as a time without text.
        const TFilmCaptionData& E = *Items[I];
        if (E.HasStopTime() && E.FStopTime > E.FStartTime &&
            (I + 1 >= Items.size() || LrcTime(Items[I + 1]->FStartTime) != LrcTime(E.FStopTime)))
            Out += LrcTime(E.FStopTime) + QStringLiteral("\r\n");
    }
    return Out;
}

} // namespace

const TSubtitleFileForm WebVttForm{TSubtitleFormat::WebVtt, "WebVTT", 0.001, VttRecognise, VttRead, VttWrite};
const TSubtitleFileForm SubViewerForm{TSubtitleFormat::SubViewer, "SubViewer", 0.01, SubViewerRecognise,
                                      SubViewerRead, SubViewerWrite};
const TSubtitleFileForm SubViewer1Form{TSubtitleFormat::SubViewer1, "SubViewer 1", 1.0, SubViewer1Recognise,
                                       SubViewer1Read, SubViewer1Write};
const TSubtitleFileForm LrcForm{TSubtitleFormat::Lrc, "LRC", 0.01, LrcRecognise, LrcRead, LrcWrite};

const std::vector<const TSubtitleFileForm*>& SubtitleFileForms() {
    // SubViewer 1 before SubViewer 2: its header may begin as SubViewer 2's does.
    static const std::vector<const TSubtitleFileForm*> Forms{&WebVttForm, &SubViewer1Form, &SubViewerForm, &LrcForm};
    return Forms;
}

const TSubtitleFileForm* FindSubtitleFileForm(TSubtitleFormat Format) {
    for (const TSubtitleFileForm* Form : SubtitleFileForms())
        if (Form->Format == Format)
            return Form;
    return nullptr;
}

QString UnreadFormName(QByteArrayView Bytes, const std::vector<QStringView>& Lines) {
    // Picture subtitles and binary forms, by their first bytes.
    if (Bytes.startsWith(QByteArrayView("\x00\x00\x01\xBA", 4)))
        return QStringLiteral("VobSub (pictures)");
    if (Bytes.startsWith("PG") && Bytes.size() > 13)
        return QStringLiteral("PGS (pictures)");
    if (Bytes.size() > 11 && Bytes.sliced(3, 3) == "STL" && Bytes[6] >= '0' && Bytes[6] <= '9')
        return QStringLiteral("EBU STL");
    size_t Checked = 0;
    for (QStringView Line : Lines) {
        const QStringView T = TrimControls(Line);
        if (T.isEmpty())
            continue;
        if (T.startsWith(u"[Script Info]", Qt::CaseInsensitive) || T.startsWith(u"Dialogue:", Qt::CaseInsensitive))
            return QStringLiteral("ASS/SSA");
        if (T.startsWith(u"<SAMI", Qt::CaseInsensitive))
            return QStringLiteral("SAMI");
        if (T.contains(u"<tt ", Qt::CaseInsensitive) || T.contains(u"<tt>", Qt::CaseInsensitive))
            return QStringLiteral("TTML");
        if (T.compare(u"**START SCRIPT**", Qt::CaseInsensitive) == 0)
            return QStringLiteral("SubViewer 1");
        if (T.startsWith(u"<window", Qt::CaseInsensitive))
            return QStringLiteral("RealText");
        if (++Checked == 20)
            break;
    }
    return QString();
}
