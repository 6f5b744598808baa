#include "subtitles/EmbeddedCaptions.h"
#include "subtitles/AssCaptions.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// The text field of an ASS/SSA event. Matroska stores "ReadOrder,Layer,Style,Name,
// MarginL,MarginR,MarginV,Effect,Text"; a whole script line "Dialogue: Layer,Start,End,
// Style,Name,MarginL,MarginR,MarginV,Effect,Text" has nine fields before the text too,
// less the read order plus the two times. The text itself may hold commas.
QString AssTextField(const QString& Event) {
    QStringView rest(Event);
    int fields = 8;
    if (rest.startsWith(u"Dialogue:", Qt::CaseInsensitive)) {
        rest = rest.mid(9);
        fields = 9;
    }
    for (int i = 0; i < fields; ++i) {
        const qsizetype comma = rest.indexOf(u',');
        if (comma < 0)
            return rest.toString(); // not an event: the whole text is shown
        rest = rest.mid(comma + 1);
    }
    return rest.toString();
}

// One override block's codes ("\i1\b1") as SubRip tags; Open tracks which tags are open.
QString AssCodesToTags(QStringView Block, bool Open[4]) {
    static const char Letters[4] = {'i', 'b', 'u', 's'};
    QString tags;
    for (QStringView code : Block.split(u'\\', Qt::SkipEmptyParts)) {
        code = code.trimmed();
        if (code.isEmpty())
            continue;
        for (int k = 0; k < 4; ++k) {
            if (code[0] != QLatin1Char(Letters[k]))
                continue;
            const QStringView value = code.mid(1);
            bool numeric = true;
            for (QChar c : value)
                numeric = numeric && c.isDigit();
            if (!numeric)
                break; // another code that starts with the letter ("bord", "blur", "shad")
            // "\b" alone or "\b0" ends bold; "\b1" or a weight ("\b700") starts it.
            const bool on = !value.isEmpty() && value.toInt() != 0;
            if (on != Open[k]) {
                tags += on ? QStringLiteral("<%1>").arg(QLatin1Char(Letters[k]))
                           : QStringLiteral("</%1>").arg(QLatin1Char(Letters[k]));
                Open[k] = on;
            }
            break;
        }
    }
    return tags;
}

QString AssToText(const QString& Event) {
    const QString field = AssTextField(Event);
    QString out;
    bool open[4] = {false, false, false, false};
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        if (c == u'{') {
            const qsizetype close = field.indexOf(u'}', i + 1);
            if (close > i) {
                out += AssCodesToTags(QStringView(field).mid(i + 1, close - i - 1), open);
                i = close;
                continue;
            }
        } else if (c == u'\\' && i + 1 < field.size()) {
            const QChar next = field[i + 1];
            if (next == u'N' || next == u'n') {
                out += QLatin1Char('\n');
                ++i;
                continue;
            }
            if (next == u'h') {
                out += QLatin1Char(' ');
                ++i;
                continue;
            }
        }
        out += c;
    }
    static const char Letters[4] = {'i', 'b', 'u', 's'};
    for (int k = 3; k >= 0; --k)
        if (open[k])
            out += QStringLiteral("</%1>").arg(QLatin1Char(Letters[k]));
    return out;
}

} // namespace

QString EmbeddedCaptionText(const QString& Raw, TEmbeddedCaptionForm Form) {
    QString text = Form == TEmbeddedCaptionForm::Ass ? AssToText(Raw) : Raw;
    text.replace(QLatin1Char('|'), QLatin1Char('\n'));
    QStringList lines;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    QString stored = lines.join(QLatin1Char('\r'));
    // A subtitle of nothing but codes shows nothing: it is no entry.
    static const QRegularExpression Codes(QStringLiteral("<[^>]*>|\\{[^}]*\\}"));
    if (QString(stored).remove(Codes).trimmed().isEmpty())
        stored.clear();
    return stored;
}

bool LoadEmbeddedCaptions(TFilmCaptionList& List, const std::vector<TEmbeddedCaption>& Rows,
                          TEmbeddedCaptionForm Form, const QString& AssHeader) {
    if (Form == TEmbeddedCaptionForm::Ass && !AssHeader.isEmpty()) {
        TAssRead Script = ReadAssTrack(AssHeader, Rows);
        TCaptionSource Source;
        Source.Format = TSubtitleFormat::Ass;
        Source.AssScript = std::move(Script.Script);
        return List.ReplaceEntries(std::move(Script.Entries), Source);
    }
    std::vector<std::unique_ptr<TFilmCaptionData>> entries;
    entries.reserve(Rows.size());
    for (const TEmbeddedCaption& row : Rows) {
        // The list keeps MaxCaptionText characters of a subtitle; the conversion is not
        // given megabytes to copy for it (codes and blank lines it drops leave room).
        constexpr qsizetype Room = 4 * MaxCaptionText;
        const QString text = EmbeddedCaptionText(
            row.Text.size() > Room ? row.Text.left(Room) : row.Text, Form);
        if (text.isEmpty())
            continue;
        auto entry = std::make_unique<TFilmCaptionData>(text, row.Start);
        if (row.End > row.Start)
            entry->FStopTime = row.End;
        entries.push_back(std::move(entry));
    }
    // Saved, under a name the user gives, as SubRip: the form that keeps what a track
    // holds (milliseconds, end times, the tags).
    TCaptionSource source;
    source.Encoding = TSubtitleEncoding::Utf8;
    source.Format = TSubtitleFormat::SubRip;
    return List.ReplaceEntries(std::move(entries), source);
}
