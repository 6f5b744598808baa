// Installs the subtitle drawing before the tests of an executable run, as the program's
// main does at start-up (after the test main has made the application object).
#include "subtitles/CaptionBitmap.h"

#include <gtest/gtest.h>

namespace {

class TCaptionDrawingEnvironment : public testing::Environment {
public:
    void SetUp() override { InstallCaptionDrawing(); }
};

const testing::Environment* const Installed =
    testing::AddGlobalTestEnvironment(new TCaptionDrawingEnvironment);

} // namespace
