// The main thread's message queue, in place of a window message loop: work posted from any
// thread runs on the main thread when it next pumps. Implemented with the device link.
#pragma once

#include <chrono>
#include <functional>

namespace digin {

using TMainThreadTask = std::function<void()>;

// Queues a task for the main thread; any thread. Wakes a pumping wait at once.
void PostToMainThread(TMainThreadTask task);
// Runs the task on the main thread and waits until it has run (inline on the main thread).
void Synchronize(const TMainThreadTask& task);
// Main thread: runs every task and due timer that is waiting; true when any ran.
bool ProcessMessages();
// True on the thread that pumps the queue.
bool IsMainThread();

}  // namespace digin
