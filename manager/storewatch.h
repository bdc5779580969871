// Tells the reminder pages when another program (the notifier answering a popup, an import in
// another manager, the setup program) changed the reminder tree, so that they show what is stored.
#pragma once

#include <windows.h>

// Posted to each watching window once a burst of changes has settled.
enum : UINT { WM_STORE_CHANGED = WM_APP + 40 };

// The first window starts the watch; the last one to stop ends it (and waits for its thread).
void watchStore(HWND window);
void stopWatchingStore(HWND window);
