#pragma once
// The dialogs seam lives in dialogs/ (every subsystem may use it without the widgets of
// this folder); this name stays for code written against its old place.
#include "dialogs/UserDialogs.h"
