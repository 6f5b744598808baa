// ASS/SSA scripts: reading their events into the subtitle list, writing them back with
// everything else untouched, and the frame of events on screen at one time.
#include "subtitles/AssCaptions.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

enum class TSection { None, Info, Styles, Events, Data, Other };

TSection SectionOf(QStringView Header) {
    const QString Name = Header.toString().toLower();
    if (Name == u"[script info]")
        return TSection::Info;
    if (Name == u"[v4+ styles]" || Name == u"[v4 styles]" || Name == u"[v4 styles+]")
        return TSection::Styles;
    if (Name == u"[events]")
        return TSection::Events;
    if (Name == u"[fonts]" || Name == u"[graphics]")
        return TSection::Data; // uuencoded files: every line is data
    return TSection::Other;
}

// The fields of an event, lower case, of a script whose events have no Format line.
QStringList StandardEventFormat() {
    return QStringLiteral("layer,start,end,style,name,marginl,marginr,marginv,effect,text").split(u',');
}

bool IsComment(QStringView Trimmed) {
    return Trimmed.startsWith(u';') || Trimmed.startsWith(u"!:");
}

// "Key: value": the key (trimmed) and the value (leading blanks dropped); false without
// a colon.
bool KeyValue(QStringView Line, QString& Key, QStringView& Value) {
    const qsizetype Colon = Line.indexOf(u':');
    if (Colon <= 0)
        return false;
    Key = Line.first(Colon).trimmed().toString();
    Value = Line.sliced(Colon + 1);
    while (!Value.isEmpty() && Value.front().isSpace())
        Value = Value.sliced(1);
    return !Key.isEmpty();
}

// "h:mm:ss.cc" (any number of digits in each field, a fraction of any length) in seconds.
bool ParseAssTime(QStringView S, double& Seconds) {
    static const QRegularExpression Form(QStringLiteral(R"(^\s*(\d+):(\d+):(\d+)(?:[.,](\d*))?\s*$)"));
    const QRegularExpressionMatch M = Form.match(S);
    if (!M.hasMatch())
        return false;
    double Fraction = 0;
    const QStringView Digits = M.capturedView(4);
    double Scale = 0.1;
    for (QChar C : Digits) {
        Fraction += (C.unicode() - u'0') * Scale;
        Scale /= 10;
    }
    Seconds = M.capturedView(1).toDouble() * 3600 + M.capturedView(2).toDouble() * 60 +
              M.capturedView(3).toDouble() + Fraction;
    Seconds = std::round(Seconds * 1000) / 1000;
    return true;
}

// Splits the value of an event line into Count fields; the last (Text) keeps its commas.
bool SplitFields(QStringView Value, qsizetype Count, QStringList& Fields, QString& Text) {
    Fields.clear();
    qsizetype Pos = 0;
    for (qsizetype I = 0; I + 1 < Count; ++I) {
        const qsizetype Comma = Value.indexOf(u',', Pos);
        if (Comma < 0)
            return false;
        Fields << Value.sliced(Pos, Comma - Pos).toString();
        Pos = Comma + 1;
    }
    Text = Value.sliced(Pos).toString();
    return true;
}

// The positive number of a "Key: value" line among Head (PlayResX, WrapStyle); 0 without.
double PlayRes(const QStringList& Head, const QString& Key) {
    for (const QString& Line : Head) {
        QString K;
        QStringView V;
        if (KeyValue(Line, K, V) && K.compare(Key, Qt::CaseInsensitive) == 0) {
            bool Ok = false;
            const double D = V.trimmed().toDouble(&Ok);
            if (Ok && D > 0)
                return D;
        }
    }
    return 0;
}

// PlayResX/PlayResY as libass completes them when the script gives one or none.
void ScriptPlayRes(TAssScript& S, const QStringList& Lines) {
    double X = PlayRes(Lines, QStringLiteral("PlayResX")), Y = PlayRes(Lines, QStringLiteral("PlayResY"));
    if (X <= 0 && Y <= 0) {
        X = 384;
        Y = 288;
    } else if (Y <= 0) {
        Y = X == 1280 ? 1024 : X * 3 / 4;
    } else if (X <= 0) {
        X = Y == 1024 ? 1280 : Y * 4 / 3;
    }
    S.PlayResX = X;
    S.PlayResY = Y;
}

// The first style's name among the lines.
QString FirstStyleName(const QStringList& Lines) {
    for (const QString& Line : Lines) {
        QString K;
        QStringView V;
        if (KeyValue(Line, K, V) && K.compare(u"Style", Qt::CaseInsensitive) == 0)
            return V.first(std::max<qsizetype>(0, V.indexOf(u','))).trimmed().toString();
    }
    return QStringLiteral("Default");
}

} // namespace

bool IsAssScript(QStringView Text) {
    if (Text.startsWith(QChar(0xFEFF)))
        Text = Text.sliced(1);
    qsizetype Pos = 0;
    while (Pos < Text.size() && Text[Pos].unicode() <= 32)
        ++Pos;
    return Text.sliced(Pos).startsWith(u"[Script Info]", Qt::CaseInsensitive);
}

QString AssTextToEntry(const QString& Field) {
    QString T = Field;
    return T.replace(QStringLiteral("\\N"), QStringLiteral("\r"));
}

QString EntryTextToAss(const QString& Text) {
    QString T = Text;
    T.replace(QStringLiteral("\r\n"), QStringLiteral("\\N"));
    T.replace(u'\r', QStringLiteral("\\N"));
    return T.replace(u'\n', QStringLiteral("\\N"));
}

QString AssTime(double Seconds) {
    const auto Cs = int64_t(std::nearbyint(std::max(0.0, std::min(Seconds, 3599999.99)) * 100));
    return QStringLiteral("%1:%2:%3.%4")
        .arg(Cs / 360000)
        .arg(Cs / 6000 % 60, 2, 10, QChar(u'0'))
        .arg(Cs / 100 % 60, 2, 10, QChar(u'0'))
        .arg(Cs % 100, 2, 10, QChar(u'0'));
}

TAssRead ReadAssScript(const QString& Text) {
    auto Script = std::make_shared<TAssScript>();
    TAssRead Result;
    std::vector<std::shared_ptr<TAssEvent>> Events;
    Script->LineEnd = Text.contains(QStringLiteral("\r\n")) || !Text.contains(u'\n') ? QStringLiteral("\r\n")
                                                                                   : QStringLiteral("\n");
    QStringList Lines = Text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    if (!Lines.isEmpty() && Lines.back().isEmpty())
        Lines.removeLast(); // the ending of the last line
    if (!Lines.isEmpty() && Lines.front().startsWith(QChar(0xFEFF)))
        Lines.front().remove(0, 1);
    TSection Section = TSection::None;
    bool InTail = false, SeenEvents = false;
    QStringList RenderLines;
    for (int N = 0; N < Lines.size(); ++N) {
        const QString& Line = Lines[N];
        const QStringView Trimmed = QStringView(Line).trimmed();
        const bool Header = Trimmed.startsWith(u'[') && Trimmed.endsWith(u']');
        if (Header) {
            Section = SectionOf(Trimmed);
            if (SeenEvents && Section != TSection::Events && !InTail) {
                InTail = true;
                // The blank lines that close the events belong before the next section,
                // after any subtitle added to the events.
                while (!Script->Kept.empty() && Script->Kept.back().second.trimmed().isEmpty()) {
                    Script->Tail.prepend(Script->Kept.back().second);
                    Script->Kept.pop_back();
                }
            }
            SeenEvents = SeenEvents || Section == TSection::Events;
        }
        bool Understood = Trimmed.isEmpty() || Header || IsComment(Trimmed) || Section == TSection::Data;
        QString Key;
        QStringView Value;
        const bool HasKey = !Understood && KeyValue(Line, Key, Value);
        Key = Key.toLower();
        if (!Understood && HasKey) {
            switch (Section) {
            case TSection::None: break;
            case TSection::Info:
            case TSection::Other: Understood = true; break;
            case TSection::Styles: Understood = Key == u"format" || Key == u"style"; break;
            case TSection::Events:
                if (Key == u"format") {
                    // Only a format that ends with the text is taken: the events' fields
                    // are split by it, the text being all that follows the last comma.
                    QStringList Format;
                    for (QStringView F : Value.split(u','))
                        Format << F.trimmed().toString().toLower();
                    Understood = Format.back() == u"text";
                    if (Understood)
                        Script->Format = std::move(Format);
                } else if (Key == u"comment" || Key == u"picture" || Key == u"sound" || Key == u"movie" ||
                           Key == u"command") {
                    Understood = true;
                }
                break;
            case TSection::Data: break;
            }
        }
        if (Section == TSection::Events && !InTail && HasKey && Key == u"dialogue") {
            // Events before any Format line (older SSA files write none) have the
            // standard fields, as libass reads them.
            if (Script->Format.isEmpty())
                Script->Format = StandardEventFormat();
            auto Event = std::make_shared<TAssEvent>();
            Event->Line = N;
            Event->StartField = int(Script->Format.indexOf(QStringLiteral("start")));
            Event->EndField = int(Script->Format.indexOf(QStringLiteral("end")));
            if (Event->StartField >= 0 && Event->EndField >= 0 &&
                SplitFields(Value, Script->Format.size(), Event->Fields, Event->Text) &&
                ParseAssTime(Event->Fields[Event->StartField], Event->Start) &&
                ParseAssTime(Event->Fields[Event->EndField], Event->End)) {
                // The field's own prefix ("Dialogue: ") is written again as read.
                Event->Fields.prepend(Line.first(Line.size() - Value.size()));
                ++Event->StartField;
                ++Event->EndField;
                Events.push_back(Event);
                continue;
            }
            Understood = false;
        }
        if (!Understood && Script->UnreadLines++ == 0)
            Script->FirstUnreadLine = N + 1;
        if (InTail) {
            Script->Tail << Line;
        } else if (Section == TSection::Events && !Events.empty()) {
            Script->Kept.emplace_back(N, Line);
        } else {
            Script->Head << Line;
        }
        // The renderer gets the styles and the script info; events come with each frame.
        // Embedded fonts and pictures are left out: they would be read again for every
        // frame, and the system's fonts stand in for them.
        if (Section != TSection::Events && Section != TSection::Data)
            RenderLines << Line;
    }
    if (Script->Format.isEmpty()) // a script without an events' Format line
        Script->Format = StandardEventFormat();
    RenderLines << QStringLiteral("[Events]") << QStringLiteral("Format: ") + Script->Format.join(QStringLiteral(", "));
    Script->RenderHeader = RenderLines.join(u'\n') + u'\n';
    Script->FirstStyle = FirstStyleName(Lines);
    ScriptPlayRes(*Script, Lines);
    Script->WrapStyle = int(PlayRes(Script->Head, QStringLiteral("WrapStyle")));
    for (auto& Event : Events) {
        Event->Script = Script;
        auto E = std::make_unique<TFilmCaptionData>(AssTextToEntry(Event->Text), Event->Start);
        E->FStopTime = Event->End;
        E->FAssEvent = std::move(Event);
        Result.Entries.push_back(std::move(E));
    }
    Result.Script = std::move(Script);
    return Result;
}

TAssRead ReadAssTrack(const QString& Header, const std::vector<TEmbeddedCaption>& Events) {
    auto Script = std::make_shared<TAssScript>();
    Script->LineEnd = QStringLiteral("\r\n");
    // The track's header without its events section, then the standard events.
    QStringList Lines = Header.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    if (!IsAssScript(Header))
        Lines = QStringLiteral("[Script Info]\nScriptType: v4.00+").split(u'\n');
    QStringList Kept;
    bool InEvents = false;
    for (const QString& Line : Lines) {
        const QStringView Trimmed = QStringView(Line).trimmed();
        if (Trimmed.startsWith(u'[') && Trimmed.endsWith(u']'))
            InEvents = SectionOf(Trimmed) == TSection::Events;
        if (!InEvents)
            Kept << Line;
    }
    while (!Kept.isEmpty() && Kept.back().trimmed().isEmpty())
        Kept.removeLast();
    Script->Format = QStringLiteral("layer,start,end,style,name,marginl,marginr,marginv,effect,text").split(u',');
    Script->Head = Kept;
    Script->Head << QString() << QStringLiteral("[Events]")
                 << QStringLiteral("Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text");
    Script->RenderHeader = Script->Head.join(u'\n') + u'\n';
    Script->FirstStyle = FirstStyleName(Kept);
    ScriptPlayRes(*Script, Kept);
    TAssRead Result;
    int Order = 0;
    for (const TEmbeddedCaption& Row : Events) {
        // ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text
        QStringList Fields;
        QString Text;
        auto Event = std::make_shared<TAssEvent>();
        if (!SplitFields(Row.Text, 9, Fields, Text)) {
            Fields = {QStringLiteral("0"), Script->FirstStyle, QString(), QStringLiteral("0"), QStringLiteral("0"),
                      QStringLiteral("0"), QString()};
            Text = Row.Text;
            Event->Line = Order;
        } else {
            bool Ok = false;
            const int ReadOrder = Fields.takeFirst().toInt(&Ok);
            Event->Line = Ok ? ReadOrder : Order;
        }
        ++Order;
        const double End = Row.End > Row.Start ? Row.End : Row.Start + 4.0;
        Event->Script = Script;
        Event->Start = Row.Start;
        Event->End = End;
        Event->Text = Text;
        Event->Fields = QStringList{QStringLiteral("Dialogue: "), Fields.value(0), AssTime(Row.Start), AssTime(End)} +
                        Fields.mid(1);
        Event->StartField = 2;
        Event->EndField = 3;
        auto E = std::make_unique<TFilmCaptionData>(AssTextToEntry(Text), Row.Start);
        E->FStopTime = End;
        E->FAssEvent = std::move(Event);
        Result.Entries.push_back(std::move(E));
    }
    Result.Script = std::move(Script);
    return Result;
}

namespace {

// The Dialogue line of an entry: its event's fields with the entry's times and text, or
// a new event in the first style. Verbatim: a time that did not move keeps the file's
// own writing of it.
QString EventLine(const TFilmCaptionData& E, const TAssScript& Script, bool Verbatim = true) {
    const double Stop = E.HasStopTime() && E.FStopTime > E.FStartTime ? E.FStopTime : E.DisplayEnd();
    const TAssEvent* Event = E.FAssEvent.get();
    if (!Event) {
        QStringList Fields;
        for (const QString& Name : Script.Format) {
            if (Name == u"text")
                break;
            if (Name == u"start")
                Fields << AssTime(E.FStartTime);
            else if (Name == u"end")
                Fields << AssTime(Stop);
            else if (Name == u"style")
                Fields << Script.FirstStyle;
            else if (Name == u"name" || Name == u"effect" || Name == u"actor")
                Fields << QString();
            else
                Fields << QStringLiteral("0");
        }
        return QStringLiteral("Dialogue: ") + Fields.join(u',') + u',' + EntryTextToAss(E.FText);
    }
    QStringList Fields = Event->Fields;
    if (!Verbatim || std::abs(E.FStartTime - Event->Start) >= 0.0005)
        Fields[Event->StartField] = AssTime(E.FStartTime);
    if (!Verbatim || std::abs(Stop - Event->End) >= 0.0005)
        Fields[Event->EndField] = AssTime(Stop);
    const QString Text = E.FText == AssTextToEntry(Event->Text) ? Event->Text : EntryTextToAss(E.FText);
    return Fields.front() + Fields.mid(1).join(u',') + (Fields.size() > 1 ? QStringLiteral(",") : QString()) + Text;
}

} // namespace

QString FormatAssScript(const TFilmCaptionList& List) {
    if (!List.FAssScript)
        return {};
    const TAssScript& Script = *List.FAssScript;
    // The events and the kept lines in the file's order; new subtitles after them.
    std::vector<std::pair<int, QString>> Events = Script.Kept;
    std::vector<QString> New;
    for (const auto& E : List.FItems) {
        if (E->FAssEvent && E->FAssEvent->Script.get() == &Script)
            Events.emplace_back(E->FAssEvent->Line, EventLine(*E, Script));
        else
            New.push_back(EventLine(*E, Script));
    }
    std::stable_sort(Events.begin(), Events.end(),
                     [](const auto& A, const auto& B) { return A.first < B.first; });
    QStringList Out = Script.Head;
    for (auto& [Line, Text] : Events)
        Out << Text;
    for (QString& Text : New)
        Out << Text;
    Out << Script.Tail;
    return Out.join(Script.LineEnd) + Script.LineEnd;
}

bool AssFrameFor(const TFilmCaptionData& Entry, TAssFrame& Frame) {
    if (!Entry.FAssEvent || !Entry.FAssEvent->Script)
        return false;
    const TAssScript& Script = *Entry.FAssEvent->Script;
    // Times in the centiseconds the script is written in, so that the entry's own event,
    // as written, has begun at the frame's time.
    const auto Cs = [](double T) { return int64_t(std::nearbyint(std::max(0.0, std::min(T, 3599999.99)) * 100)); };
    const int64_t Now = Cs(Entry.FStartTime);
    Frame.Time = double(Now) / 100;
    Frame.PlayResX = Script.PlayResX;
    Frame.PlayResY = Script.PlayResY;
    // Every event of the list on screen at that time, in the file's order (libass
    // stacks colliding events by it).
    std::vector<std::pair<int, QString>> Shown;
    auto Add = [&](const TFilmCaptionData& E) {
        const double Stop = E.HasStopTime() && E.FStopTime > E.FStartTime ? E.FStopTime : E.DisplayEnd();
        if (Cs(E.FStartTime) <= Now && Now < Cs(Stop))
            Shown.emplace_back(E.FAssEvent ? E.FAssEvent->Line : 0, EventLine(E, Script, false));
    };
    bool Self = false;
    if (Script.Owner)
        for (const auto& E : Script.Owner->FItems)
            if (E->FAssEvent && E->FAssEvent->Script.get() == &Script) {
                Self = Self || E.get() == &Entry;
                Add(*E);
            }
    if (!Self)
        Add(Entry);
    std::stable_sort(Shown.begin(), Shown.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    QString Text = Script.RenderHeader;
    for (auto& [Line, Event] : Shown)
        Text += Event + u'\n';
    Frame.Script = Text.toUtf8();
    return true;
}
