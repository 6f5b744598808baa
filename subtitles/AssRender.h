#pragma once
// Drawing the events of an ASS/SSA script on screen at one time with libass: positions
// (\an, \pos, margins), colours, fonts, outlines, shadows and several events at once, as
// libass lays them out, turned into the subtitle bitmap and the row runs of its window
// shape. A plain data function: (script, time, frame size) in, bitmap and runs out.
//
// Library subtitles, the only one that links libass. Thread-safe: each thread that draws
// keeps a libass renderer of its own.
#include "subtitles/AssCaptions.h"
#include "subtitles/CaptionBitmap.h"

struct TAssRendering {
    // The smallest bitmap that holds every drawn pixel, placed in the frame
    // (FPlacement); 16 x 16 black and not placed when nothing is on screen.
    TMyDIB Bitmap;
    std::vector<TRgnRect> Rects; // one rectangle per run of drawn pixels
};

// Draws Frame's script at Frame.Time into a frame of FrameWidth x FrameHeight pixels (the
// picture: the script is stretched to it as a stretched film is), or without a height
// one as high as the script's PlayResX:PlayResY makes it. A pixel is drawn (in the shape) where libass
// covers it at least a quarter; it takes the colour libass gives it there, black raised
// to the darkest non-black 5-5-5 colour so that black stays the transparent colour.
TAssRendering RenderAssFrame(const TAssFrame& Frame, int FrameWidth, int FrameHeight = 0);
