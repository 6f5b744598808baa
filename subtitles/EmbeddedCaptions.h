#pragma once
// Subtitles read out of a text track inside the film, put into the same subtitle list a
// subtitle file gives, so that everything that works on a file's subtitles (the overlay,
// the time correction, the editor, saving under a new name) works on them too.
#include "subtitles/TextCaptionList.h"

#include <QString>

#include <vector>

// How the track stores its text.
enum class TEmbeddedCaptionForm {
    Text, // SubRip-like text (SubRip, mov_text, plain text) with its <i> <b> <u> <font> tags
    Ass   // ASS/SSA events: the fields before the text, then the text with {\...} codes
};

// One subtitle as the track gives it; times in seconds of the film, End -1 when unknown.
struct TEmbeddedCaption {
    double Start = 0.0;
    double End = -1.0;
    QString Text;
};

// The text a list entry stores for one subtitle of the track: lines trimmed, blank lines
// dropped, a bar breaks the line (as in every subtitle file), lines joined by CR (empty
// when nothing but codes is left); SubRip
// tags are kept for the style parser. ASS/SSA: only the event's text field, "\N" and
// "\n" break the line, "\h" is a space, the italic, bold, underline and strike-out codes
// become the SubRip tags that say the same, and the other codes are dropped.
QString EmbeddedCaptionText(const QString& Raw, TEmbeddedCaptionForm Form);

// Replaces the entries of List by the subtitles of Rows (empty texts are skipped), sorted
// by start time, as LoadFromFile does with a file: start and end times are kept (an end
// that is not after the start is none), the line count is updated and the region thread
// starts when the list makes regions. The list then has no file name; it is saved under
// a name the user chooses, as SubRip. True when at least one entry was added.
// An ASS/SSA track with its script header (AssHeader) is read as that script instead
// (see AssCaptions.h): its events drawn by their styles and saved as ASS.
bool LoadEmbeddedCaptions(TFilmCaptionList& List, const std::vector<TEmbeddedCaption>& Rows,
                          TEmbeddedCaptionForm Form, const QString& AssHeader = QString());
