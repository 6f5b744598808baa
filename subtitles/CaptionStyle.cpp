// Reading the styling codes of a subtitle's text into runs.
#include "subtitles/CaptionStyle.h"

#include <QStringList>

std::vector<TCaptionLine> ParseCaptionStyles(const QString& Text) {
    QString Normal = Text;
    Normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Normal.replace(u'\r', u'\n');
    std::vector<TCaptionLine> Lines;
    for (const QString& Line : Normal.split(u'\n')) {
        TCaptionLine Runs;
        if (!Line.isEmpty())
            Runs.push_back(TCaptionRun{.Text = Line});
        Lines.push_back(std::move(Runs));
    }
    return Lines;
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
