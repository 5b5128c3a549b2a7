// The byte stream of the device socket (written by another process) through the frame
// reader, in one piece and in pieces; attach frames through the identity decoder.
#include <vector>

#include "FuzzSupport.h"
#include "platform/HidLibrary.h"
#include "platform/HidSocketFrame.h"

using namespace digin;

namespace {

struct TResult {
  std::vector<THidFrame> Frames;
  bool Malformed = false;
};

// Takes frames out of the reader until it wants more bytes or reports a malformed stream. The same
// result is passed in after every feed, so Malformed carries over: once it is set, a later call
// must get frMalformed again at once, and a frame or a request for more bytes fails the check.
void Drain(THidFrameReader& reader, TResult& result) {
  THidFrame frame;
  std::string error;
  for (;;) {
    switch (reader.Next(frame, error)) {
      case THidFrameReader::frFrame:
        FuzzCheck(!result.Malformed, "no frame after a malformed one");
        result.Frames.push_back(frame);
        break;
      case THidFrameReader::frMalformed:
        FuzzCheck(!error.empty(), "a malformed stream says why");
        result.Malformed = true;
        return;
      case THidFrameReader::frNeedMore:
        FuzzCheck(!result.Malformed, "malformed stays malformed");
        return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  // The added 1 keeps the step between 1 and 256, so the loop below always moves on. A byte of 6
  // gives pieces of 7, and a stream of 20 bytes is then fed as 7, 7 and 6.
  const std::size_t step = std::size_t{input.Byte()} + 1;
  const std::string_view stream = input.Rest();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());

  THidFrameReader whole;
  TResult one;
  whole.Feed(bytes, stream.size());
  Drain(whole, one);

  THidFrameReader pieces;
  TResult many;
  for (std::size_t at = 0; at < stream.size(); at += step) {
    pieces.Feed(bytes + at, std::min(step, stream.size() - at));
    Drain(pieces, many);
  }
  // The counts must agree before the loop below indexes both frame lists with the same i.
  FuzzCheck(one.Malformed == many.Malformed && one.Frames.size() == many.Frames.size(),
            "pieces give the same frames");

  std::vector<std::uint8_t> again;
  for (std::size_t i = 0; i < one.Frames.size(); ++i) {
    const THidFrame& frame = one.Frames[i];
    FuzzCheck(frame.Kind == many.Frames[i].Kind && frame.Payload == many.Frames[i].Payload,
              "pieces give the same frame");
    if (frame.Kind == hfAttach) {
      FuzzCheck(frame.Payload.size() <= kHidMaxAttachPayload, "attach payload bounded");
      THidDeviceIdentity identity;
      std::string error;
      if (DecodeAttachPayload(frame.Payload, identity, error)) {
        // The encoder returns a whole frame, so its header is skipped before the comparison with
        // the bare payload.
        const std::vector<std::uint8_t> encoded = EncodeAttachFrame(identity);
        FuzzCheck(std::vector<std::uint8_t>(encoded.begin() + kHidFrameHeaderSize, encoded.end()) ==
                      frame.Payload,
                  "an identity re-encodes to its payload");
      } else {
        FuzzCheck(!error.empty(), "a bad identity says why");
      }
    } else {
      FuzzCheck(frame.Payload.size() == kHidReportSize, "a report frame holds one report");
    }
    const auto encoded = EncodeHidFrame(frame.Kind, frame.Payload.data(), frame.Payload.size());
    again.insert(again.end(), encoded.begin(), encoded.end());
  }
  // The size test comes first because std::equal reads again.size() bytes from the stream. The
  // frames may be shorter than the stream, which can end in an incomplete or malformed frame.
  FuzzCheck(again.size() <= stream.size() && std::equal(again.begin(), again.end(), bytes),
            "frames are the stream's own bytes, in order");
  return 0;
}
