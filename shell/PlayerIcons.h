#pragma once
// The images of the popup menu and the tool bar, drawn by the program itself so that no
// bitmap files are needed. Indexes are those of the menu and tool-bar image lists.
#include <QIcon>

// Menu image list: 0 AVI repair, 1 clear subtitles, 2 load film, 3 load subtitles,
// 4 full screen, 5 stop, 6 play, 7 pause, 10 louder, 12 quieter, 13 refresh position,
// 14 wind back, 15 wind forward; other indexes give an empty icon.
QIcon MenuImage(int Index);

// Tool-bar image lists (normal, hot and a drawn disabled state): 0 play, 1 pause, 2 stop,
// 3 load film, 4 load subtitles, 5 full screen.
QIcon ToolBarImage(int Index);

// The picture of the about box.
QPixmap AboutPicture();
