#pragma once
// Helpers of the editor tests: lists built from start times, snapshots of a list, and an
// answer for the modal time shift dialog.
#include "subtitles/TextCaptionList.h"
#include "subtitles/TextOffsetWindow.h"

#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace EditorTest {

// Appends one entry per start time; texts "a", "b", ... unless given.
inline void Fill(TFilmCaptionList& List, const std::vector<double>& Starts,
                 const std::vector<QString>& Texts = {})
{
    for (size_t I = 0; I < Starts.size(); ++I) {
        const QString Text = I < Texts.size() ? Texts[I] : QString(QChar('a' + int(I)));
        const TFilmCaptionData Entry(Text, Starts[I]);
        List.InsertCopy(List.Count(), &Entry);
    }
}

// In place of any entries, one per start time as a subtitle file named FileName gives
// them (texts "a", "b", ...), through the list's own entry point for a whole source.
inline void FillAsFile(TFilmCaptionList& List, const std::vector<double>& Starts, const QString& FileName)
{
    std::vector<std::unique_ptr<TFilmCaptionData>> Entries;
    for (size_t I = 0; I < Starts.size(); ++I)
        Entries.push_back(std::make_unique<TFilmCaptionData>(QString(QChar('a' + int(I))), Starts[I]));
    TCaptionSource Source;
    Source.FileName = FileName;
    List.ReplaceEntries(std::move(Entries), Source);
}

inline std::vector<double> Starts(const TFilmCaptionList& List)
{
    std::vector<double> Result;
    for (int I = 0; I < List.Count(); ++I)
        Result.push_back(List.Items(I)->FStartTime);
    return Result;
}

inline QString Texts(const TFilmCaptionList& List)
{
    QString Result;
    for (int I = 0; I < List.Count(); ++I)
        Result += (I ? QStringLiteral(",") : QString()) + List.Items(I)->FText;
    return Result;
}

// Runs Answer on the shift dialog as soon as it is shown (it runs its own modal loop).
inline void WhenOffsetDialogShows(std::function<void(TTextOffsetForm&)> Answer)
{
    auto* Poll = new QTimer;
    Poll->setInterval(10);
    QObject::connect(Poll, &QTimer::timeout, [Poll, Answer] {
        for (QWidget* W : QApplication::topLevelWidgets()) {
            auto* Form = qobject_cast<TTextOffsetForm*>(W);
            if (Form && Form->isVisible()) {
                Poll->stop();
                Poll->deleteLater();
                Answer(*Form);
                return;
            }
        }
    });
    Poll->start();
}

} // namespace EditorTest
