// Our own layer in place of the Windows platform that the tool was first written for:
// text conventions, regional settings, the HID library interface, the main thread's message
// queue with its timers and pumping waits, events, the stopwatch, worker threads and the one
// channel that diagnostics of every layer travel through.
#pragma once

#include "platform/Diagnostics.h"
#include "platform/Event.h"
#include "platform/HidLibrary.h"
#include "platform/Locale.h"
#include "platform/MainThread.h"
#include "platform/Stopwatch.h"
#include "platform/Text.h"
#include "platform/WorkerThread.h"
