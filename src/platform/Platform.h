// Our own layer in place of the Windows platform that the tool was first written for:
// text conventions, regional settings, and (in later files) the HID library interface,
// the main thread's message queue, events, the INI file and the desktop's folders.
#pragma once

#include "platform/Locale.h"
#include "platform/Text.h"
