#pragma once
// Films with real speech for the tests of subtitle matching: espeak-ng speaks Polish
// sentences at known times into the sound of a small clip made by ffmpeg. Made once per
// build folder (parallel test processes wait for the one that makes them).
#include <QByteArray>
#include <QString>

#include <vector>

struct TSpoken {
    double Start = 0.0, End = 0.0; // seconds
    QString Text;
};

struct TSpokenFilm {
    QString Path; // empty when it could not be made
    std::vector<TSpoken> Lines;
};

// A 75-second film (160x120, 10 frames per second, AAC sound) in which the sentences are
// spoken one after another with pauses of 0.6 to 3.5 s; or one of Length seconds.
TSpokenFilm SpokenFilm();
TSpokenFilm SpokenFilm(int Length);
// The same film with its speech over pink noise and two steady tones, as dialogue over
// music and a hum; the same lines.
TSpokenFilm NoisySpokenFilm();
// The same film with music 20 dB under the speech throughout (chords struck and held).
TSpokenFilm MusicSpokenFilm();
// The same film in 5.1 (AC-3 in Matroska): the speech in the centre channel alone, music
// and drums as loud as the speech in the front and low channels, noise at the sides.
TSpokenFilm SurroundSpokenFilm();
// The 150-second film with Cut seconds of its sound taken out At seconds (a scene cut
// from the release); Lines as the cut film has them, those cut away left out.
TSpokenFilm CutSpokenFilm(double At, double Cut);
// A film of the same kind whose sound is a tone over pink noise: nobody speaks.
QString ToneFilm();
// A SubRip file of Lines with every time t written as t × Scale + Shift.
QByteArray SubRip(const std::vector<TSpoken>& Lines, double Scale = 1.0, double Shift = 0.0);
