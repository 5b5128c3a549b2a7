/*
 * Hands the reading of one device back and forth: Claim starts the main thread's turn, Looked
 * closes a Look that polls, and TakeBackDue ends the turn once looks stop.
 */
#include "hid/ReadHandOver.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace digin {

bool TReadHandOver::Claim(TReadClock::time_point now) {
  if (MainReads) return false;
  MainReads = true;
  // The idle time counts from the claim, and the cleared empty mark lets the first look poll.
  MainLastLook = now;
  MainFoundEmpty = {};
  return true;
}

TReadHandOver::TLook TReadHandOver::Look(TReadClock::time_point now, bool sleeping) {
  if (!MainReads) return lkTakenBack;
  if (!sleeping && now - MainFoundEmpty < kFreshLook) return lkLeftOut;
  MainPolling = true;
  return lkPoll;
}

bool TReadHandOver::Looked(TReadClock::time_point now) {
  MainPolling = false;
  MainLastLook = now;
  // CatchUp may have ended the turn during the poll.
  return MainReads;
}

std::optional<TReadClock::time_point> TReadHandOver::TakeBackDue(TReadClock::time_point now,
                                                                 std::chrono::milliseconds idle) {
  if (!MainReads) return std::nullopt;
  // A wait that polls it now may sleep long: ask again a while later.
  if (MainPolling) return now + idle;
  // With idle 100 ms and a look 60 ms ago, asks again in 40 ms.
  if (now - MainLastLook < idle) return MainLastLook + idle;
  MainReads = false;  // what came meanwhile is the backend's to read
  return std::nullopt;
}

int PollTimeout(TReadClock::time_point now, const std::optional<TReadClock::time_point>& next) {
  if (!next) return -1;
  if (*next <= now) return 0;
  // 1.2 ms left gives 2.
  const auto msec = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
  return static_cast<int>(std::min<std::int64_t>(msec, std::numeric_limits<int>::max()));
}

}  // namespace digin
