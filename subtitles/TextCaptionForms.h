#pragma once
// The subtitle file forms that are files of their own (WebVTT, SubViewer 2, LRC, ...), as
// opposed to the line forms of TextCaptionFormat.cpp, which may be mixed within one file.
// Each is one TSubtitleFileForm: how the form is told from a file's lines, how it is
// read and how a list is written in it. LoadFromBytes asks the forms of SubtitleFileForms
// in turn and the first that recognises the file reads it; a file none recognises is
// read by the line forms. A new form is one more TSubtitleFileForm, defined in a file of
// its own and listed in SubtitleFileForms (TextCaptionForms.cpp).
//
// Internal to the library subtitles_list. Pure functions of the lines: no files, no
// threads.
#include "subtitles/TextCaptionList.h"

#include <QStringView>

#include <memory>
#include <vector>

// What a form's reader makes of a file.
struct TFormRead {
    // The subtitles in file order; "|" between the lines of a text (the list turns them
    // into line breaks).
    std::vector<std::unique_ptr<TFilmCaptionData>> Entries;
    QString Header; // the list's FHeader: written back before the entries
    // Frames a second of the film the file is read for (25 when unknown), for a form
    // that counts some time in frames (SubViewer's delay).
    double FrameRate = 25;
    // Non-blank lines that are no subtitle, header or comment of the form, and the
    // 0-based index of the first of them.
    int Unread = 0;
    size_t FirstUnread = 0;
    void NotUnderstood(size_t Line) {
        if (Unread++ == 0)
            FirstUnread = Line;
    }
};

struct TSubtitleFileForm {
    TSubtitleFormat Format;
    const char* Name;  // as messages name the form: "WebVTT"
    double TimeUnit;   // the smallest time step the form holds, in seconds
    // True when Lines (the decoded file split into lines) are a file of this form.
    bool (*Recognise)(const std::vector<QStringView>& Lines);
    // Reads the entries; every non-blank line it cannot place is NotUnderstood.
    void (*Read)(const std::vector<QStringView>& Lines, TFormRead& Read);
    // The file's text for List in this form, every line ended by CR LF (the save turns
    // that into the file's own line break). FHeader of List is the header read.
    QString (*Write)(const TFilmCaptionList& List);
};

extern const TSubtitleFileForm WebVttForm;
extern const TSubtitleFileForm SubViewerForm;
extern const TSubtitleFileForm SubViewer1Form;
extern const TSubtitleFileForm LrcForm;

// The forms that are files of their own, in the order they are asked.
const std::vector<const TSubtitleFileForm*>& SubtitleFileForms();
// The form that writes Format; none for the line forms.
const TSubtitleFileForm* FindSubtitleFileForm(TSubtitleFormat Format);

// The name of a subtitle form this program recognises but does not read ("SAMI",
// "VobSub (pictures)"), from the file's raw bytes and those of its decoded lines that no
// form read; empty when the file is none of them.
QString UnreadFormName(QByteArrayView Bytes, const std::vector<QStringView>& Lines);

// Shared helpers of the readers.
// S without blanks and control characters (codes up to 32) at both ends.
QStringView TrimControls(QStringView S);
// A text's lines as one line with bars: a text never spans lines of the file.
QString BarredText(QString Text);
// Seconds a form can write: negative times (after a shift) are 0.
double WritableSeconds(double T);
