#pragma once
// Scripted sound and subtitle tracks of a film (playback/MediaTracks.h), for the main
// window's tests. Calls records what the window asked ("SelectAudioTrack 1",
// "ShowEngineSubtitles -1", "ReadTextTrack 0").
#include "playback/MediaTracks.h"

#include <QMetaObject>
#include <QStringList>

#include <map>

class TFakeMediaTracks final : public IMediaTracks {
public:
    std::vector<TMediaTrack> Audio;
    std::vector<TMediaTrack> Subtitles;
    int CurrentAudio = 0; // -1: none
    int EngineTrack = -1;
    // The cues ReadTextTrack gives per track index; a track without cues fails with
    // ReadError.
    std::map<int, std::vector<TTextCue>> Cues;
    QString ReadError = QStringLiteral("scripted read failure");
    QStringList Calls;

    std::vector<TMediaTrack> AudioTracks() override { return Audio; }
    std::vector<TMediaTrack> SubtitleTracks() override { return Subtitles; }
    int CurrentAudioTrack() override { return Audio.empty() ? -1 : CurrentAudio; }
    bool SelectAudioTrack(int Index) override {
        Calls << QStringLiteral("SelectAudioTrack %1").arg(Index);
        if (Index < 0 || Index >= int(Audio.size()))
            return false;
        CurrentAudio = Index;
        return true;
    }
    bool ShowEngineSubtitles(int Index) override {
        Calls << QStringLiteral("ShowEngineSubtitles %1").arg(Index);
        if (Index >= int(Subtitles.size()))
            return false;
        EngineTrack = Index;
        return true;
    }
    int EngineSubtitleTrack() override { return EngineTrack; }
    // Answers on the next turn of Context's event loop, as a real read on a thread does.
    void ReadTextTrack(int Index, QObject* Context, TReadDone Done) override {
        Calls << QStringLiteral("ReadTextTrack %1").arg(Index);
        const auto it = Cues.find(Index);
        const bool ok = it != Cues.end();
        const std::vector<TTextCue> cues = ok ? it->second : std::vector<TTextCue>{};
        QMetaObject::invokeMethod(
            Context, [Done, ok, cues, error = ReadError] { Done(ok, cues, ok ? QString() : error); },
            Qt::QueuedConnection);
    }

    static TMediaTrack Track(TMediaTrackKind Kind, int Index, const QString& Language,
                             const QString& Title, const QString& Codec = QString(), bool Default = false) {
        TMediaTrack t;
        t.Kind = Kind;
        t.Index = Index;
        t.Language = Language;
        t.Title = Title;
        t.Codec = Codec;
        t.Default = Default;
        return t;
    }
};
