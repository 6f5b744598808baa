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
// spoken one after another with pauses of 0.6 to 3.5 s.
TSpokenFilm SpokenFilm();
// The same film with its speech over pink noise and two steady tones, as dialogue over
// music and a hum; the same lines.
TSpokenFilm NoisySpokenFilm();
// A film of the same kind whose sound is a tone over pink noise: nobody speaks.
QString ToneFilm();
// A SubRip file of Lines with every time t written as t × Scale + Shift.
QByteArray SubRip(const std::vector<TSpoken>& Lines, double Scale = 1.0, double Shift = 0.0);
