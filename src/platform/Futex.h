// The kernel's futex on a 32-bit word: a sleep that ends when another thread changes the word
// and wakes it, with no mutex of its own, and a wake that costs a system call only when
// someone sleeps.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace digin {

// Sleeps while `word` still holds `expected`, at most until `deadline` (steady clock; max: no
// limit). May return early (a signal, a wake for another reason): the caller looks again.
void FutexWait(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
               std::chrono::steady_clock::time_point deadline);
// Wakes every thread that sleeps on `word`.
void FutexWakeAll(const std::atomic<std::uint32_t>& word);

}  // namespace digin
