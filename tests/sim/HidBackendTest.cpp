// The HID backends on their own, without the driver: what the library answers in step with
// its notifications, and how the device socket copes with misbehaving devices.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "SimHidLibrary.h"
#include "hid/SocketHidLibrary.h"
#include "platform/MainThread.h"
#include "platform/UniqueFd.h"
#include "support/DiagnosticCapture.h"
#include "support/HidRecorder.h"
#include "support/SimHarness.h"

namespace digin {
namespace {

using test::TestSocketPath;

using TRecorder = test::THidRecorder;

// A device played by hand on the socket.
TUniqueFd ConnectTo(const std::string& path) {
  TUniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fd.Reset();
  return fd;
}

void SendBytes(const TUniqueFd& fd, const std::vector<std::uint8_t>& bytes) {
  ASSERT_EQ(::send(fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

std::vector<std::uint8_t> Attach(const std::string& serial) {
  return EncodeAttachFrame({kDiginVendorId, kDiginProductId, "Selvaron DIGIN", serial});
}

std::vector<std::uint8_t> InputReport(std::uint8_t code) {
  std::vector<std::uint8_t> report(kHidReportSize, 0);
  report[1] = code;
  return EncodeHidFrame(hfInput, report.data(), report.size());
}

// Says who the device on `fd` is and waits until the library lists it: its handle, its
// reports notified; 0 when it never came.
THidHandle Identify(THidLibrary& library, TRecorder& recorder, const TUniqueFd& fd) {
  SendBytes(fd, Attach("DGN20001"));
  if (!recorder.WaitFor(recorder.Seen.size() + 1)) return 0;
  const THidHandle handle = recorder.Seen.back().Handle;
  library.SetReadNotify(handle, true);
  return handle;
}

// True when the tool hangs up on `fd` (the test's own deadline, so a fault fails, not hangs).
bool ClosedByTool(const TUniqueFd& fd) {
  pollfd p{fd.Get(), POLLIN, 0};
  if (::poll(&p, 1, 3000) != 1) return false;
  std::uint8_t byte;
  return ::recv(fd.Get(), &byte, 1, 0) == 0;
}

class HidBackendTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearMainThreadQueue(); }
};

TEST_F(HidBackendTest, InProcessReenumerationIsARemovalThenAnArrival) {
  TSimHidLibrary library;
  TSimModuleConfig config;
  config.Timing = TSimTiming::Instant();
  library.Plug(config);
  TRecorder recorder(library);
  ASSERT_TRUE(recorder.WaitFor(1));
  const THidHandle first = recorder.Seen[0].Handle;
  EXPECT_NE(first, 0u);
  library.SetReadNotify(first, true);

  TUSBBufferOut report{};
  report[1] = dcSwitchToBootloader;
  EXPECT_EQ(library.Write(first, report.data()), 1);
  ASSERT_TRUE(recorder.WaitFor(3));
  EXPECT_EQ(recorder.Seen[1].Kind, hnUnplugged);
  EXPECT_EQ(recorder.Seen[1].Available, 0);  // even though the module is back already
  EXPECT_EQ(recorder.Seen[2].Kind, hnPlugged);
  const THidHandle second = recorder.Seen[2].Handle;
  EXPECT_NE(second, first);
  char name[64];
  library.GetProductName(second, name, sizeof name);
  EXPECT_STREQ(name, "Selvaron DIGIN Bootloader");
  EXPECT_EQ(library.Write(first, report.data()), 0);  // the old handle is gone

  // Input reports: one read notification each, read in order.
  library.SetReadNotify(second, true);
  report[1] = dcDeviceInfo;
  library.Write(second, report.data());
  ASSERT_TRUE(recorder.WaitFor(4));
  EXPECT_EQ(recorder.Seen[3].Kind, hnDataRead);
  std::uint8_t in[65];
  ASSERT_EQ(library.Read(second, in), 1);
  EXPECT_EQ(in[1], dcDeviceInfo);
  EXPECT_EQ(library.Read(second, in), 0);
}

TEST_F(HidBackendTest, SocketTracksSeveralDevicesAndHandsOutTheFirst) {
  test::TDiagnosticCapture diagnostics;
  std::string error;
  auto library = TSocketHidLibrary::Create(TestSocketPath(), error);
  ASSERT_TRUE(library) << error;
  struct stat st {};
  ASSERT_EQ(::stat(library->Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // only its user may plug in

  TRecorder recorder(*library);
  TUniqueFd a = ConnectTo(library->Path());
  SendBytes(a, Attach("DGN20001"));
  ASSERT_TRUE(recorder.WaitFor(1));
  TUniqueFd b = ConnectTo(library->Path());
  SendBytes(b, Attach("DGN10002"));
  ASSERT_TRUE(recorder.WaitFor(2));
  EXPECT_EQ(library->GetItemCount(), 2);
  const THidHandle first = recorder.Seen[0].Handle;
  EXPECT_EQ(recorder.Seen[1].Handle, first);
  char serial[64];
  library->GetSerialNumber(first, serial, sizeof serial);
  EXPECT_STREQ(serial, "DGN20001");

  // An output report reaches the device as an 'O' frame.
  std::uint8_t out[65] = {0, 7, 1, 2, 3};
  ASSERT_EQ(library->Write(first, out), 1);
  std::uint8_t got[68];
  ASSERT_EQ(::recv(a.Get(), got, sizeof got, MSG_WAITALL), 68);
  EXPECT_EQ(got[0], 'O');
  EXPECT_EQ(got[1], 65);
  EXPECT_EQ(got[2], 0);
  EXPECT_EQ(got[4], 7);

  // The first unplugs: the second is still there and becomes the one handed out.
  a.Reset();
  ASSERT_TRUE(recorder.WaitFor(3));
  EXPECT_EQ(recorder.Seen[2].Kind, hnUnplugged);
  EXPECT_EQ(recorder.Seen[2].Available, 1);
  EXPECT_NE(recorder.Seen[2].Handle, first);
  EXPECT_EQ(library->Write(first, out), 0);
  EXPECT_TRUE(diagnostics.Lines().empty());
}

// Two modules, the second one chosen by its serial number before either arrives.
TEST_F(HidBackendTest, InProcessChoiceOfModuleBySerialNumber) {
  TSimHidLibrary library;
  library.SelectSerialNumber("DGN10042");
  TRecorder recorder(library);
  TSimModuleConfig other;
  other.Timing = TSimTiming::Instant();
  TSimModuleConfig chosen = other;
  chosen.SerialNumber = "DGN10042";

  library.Plug(other);
  ASSERT_TRUE(recorder.WaitFor(1));
  EXPECT_EQ(recorder.Seen[0].Kind, hnChanged);  // not the chosen one: no arrival
  EXPECT_EQ(recorder.Seen[0].Available, 0);
  library.PlugAnother(chosen);
  ASSERT_TRUE(recorder.WaitFor(2));
  EXPECT_EQ(recorder.Seen[1].Kind, hnPlugged);
  EXPECT_EQ(recorder.Seen[1].Available, 1);
  const THidHandle handle = recorder.Seen[1].Handle;

  const auto list = library.ListDevices(kDiginVendorId, kDiginProductId);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].SerialNumber, "DGN20001");
  EXPECT_EQ(list[1].SerialNumber, "DGN10042");
  EXPECT_EQ(list[1].ProductName, "Selvaron DIGIN");

  TUSBBufferOut report{};
  report[1] = dcDeviceInfo;
  ASSERT_EQ(library.Write(handle, report.data()), 1);
  EXPECT_EQ(library.Module(1)->CommandCount(), 1u);
  EXPECT_EQ(library.Module(0)->CommandCount(), 0u);

  // The other one leaves and comes back: only the list changes.
  library.Unplug(0);
  library.Replug(0);
  ASSERT_TRUE(recorder.WaitFor(4));
  for (std::size_t i : {2u, 3u}) {
    EXPECT_EQ(recorder.Seen[i].Kind, hnChanged) << i;
    EXPECT_EQ(recorder.Seen[i].Available, 1) << i;
    EXPECT_EQ(recorder.Seen[i].Handle, handle) << i;
  }
  library.Unplug(1);
  ASSERT_TRUE(recorder.WaitFor(5));
  EXPECT_EQ(recorder.Seen[4].Kind, hnUnplugged);
  EXPECT_EQ(recorder.Seen[4].Available, 0);  // the other one is there, but not chosen
}

TEST_F(HidBackendTest, SocketChoiceOfModuleBySerialNumber) {
  test::TDiagnosticCapture diagnostics;
  std::string error;
  auto library = TSocketHidLibrary::Create(TestSocketPath(), error);
  ASSERT_TRUE(library) << error;
  library->SelectSerialNumber("DGN10042");
  TRecorder recorder(*library);
  TUniqueFd other = ConnectTo(library->Path());
  SendBytes(other, Attach("DGN20001"));
  ASSERT_TRUE(recorder.WaitFor(1));
  TUniqueFd chosen = ConnectTo(library->Path());
  SendBytes(chosen, Attach("DGN10042"));
  ASSERT_TRUE(recorder.WaitFor(2));
  EXPECT_EQ(recorder.Seen[0].Kind, hnChanged);
  EXPECT_EQ(recorder.Seen[1].Kind, hnPlugged);
  const THidHandle handle = recorder.Seen[1].Handle;
  const auto list = library->ListDevices(kDiginVendorId, kDiginProductId);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].SerialNumber, "DGN20001");
  EXPECT_EQ(list[1].SerialNumber, "DGN10042");

  // The output report reaches the chosen device and nobody else (Write sends at once); the
  // chosen handle reads the chosen device's input reports only.
  library->SetReadNotify(handle, true);
  std::uint8_t out[65] = {0, 2};
  ASSERT_EQ(library->Write(handle, out), 1);
  std::uint8_t got[68];
  ASSERT_EQ(::recv(chosen.Get(), got, sizeof got, MSG_WAITALL), 68);
  EXPECT_EQ(got[0], 'O');
  EXPECT_EQ(::recv(other.Get(), got, sizeof got, MSG_DONTWAIT), -1);
  std::vector<std::uint8_t> input(65, 0);
  input[1] = 0x77;
  SendBytes(other, EncodeHidFrame(hfInput, input.data(), input.size()));
  input[1] = 0x02;
  SendBytes(chosen, EncodeHidFrame(hfInput, input.data(), input.size()));
  ASSERT_TRUE(recorder.WaitFor(3));
  EXPECT_EQ(recorder.Seen[2].Kind, hnDataRead);
  std::uint8_t in[65];
  ASSERT_EQ(library->Read(handle, in), 1);
  EXPECT_EQ(in[1], 0x02);
  EXPECT_EQ(library->Read(handle, in), 0);

  other.Reset();
  ASSERT_TRUE(recorder.WaitFor(4));
  EXPECT_EQ(recorder.Seen[3].Kind, hnChanged);
  EXPECT_EQ(recorder.Seen[3].Available, 1);
  EXPECT_EQ(recorder.Seen[3].Handle, handle);
  EXPECT_TRUE(diagnostics.Lines().empty());
}

TEST_F(HidBackendTest, MalformedFramesDropTheConnectionAsAnUnplug) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool attachedFirst;  // the identity frame went out before the bad bytes
  };
  std::vector<std::uint8_t> shortInput =
      EncodeHidFrame(hfInput, std::vector<std::uint8_t>(64).data(), 64);
  std::vector<std::uint8_t> outputFromDevice =
      EncodeHidFrame(hfOutput, std::vector<std::uint8_t>(65).data(), 65);
  std::vector<std::uint8_t> unterminated{'A', 6, 0, 0xD8, 0x04, 0x89, 0xFF, 'x', 'y'};
  const Case cases[] = {
      {"unknown kind", {'Z', 0, 0}, true},
      {"input of 64 bytes", shortInput, true},
      {"output from a device", outputFromDevice, true},
      {"report before identity", EncodeHidFrame(hfInput, std::vector<std::uint8_t>(65).data(), 65),
       false},
      {"identity not terminated", unterminated, false},
      {"identity too long", {'A', 0xFF, 0xFF}, false},
  };
  // The device socket's own thread reports: the lines reach the installed sink directly.
  test::TDiagnosticCapture diagnostics;
  std::string error;
  auto library = TSocketHidLibrary::Create(TestSocketPath(), error);
  ASSERT_TRUE(library) << error;
  TRecorder recorder(*library);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    diagnostics.Clear();
    recorder.Seen.clear();
    TUniqueFd fd = ConnectTo(library->Path());
    if (c.attachedFirst) {
      SendBytes(fd, Attach("DGN20001"));
      ASSERT_TRUE(recorder.WaitFor(1));
    }
    SendBytes(fd, c.bytes);
    ASSERT_TRUE(PumpUntil([&] { return !diagnostics.Lines().empty(); }, 3000));
    EXPECT_TRUE(diagnostics.Contains("device socket: malformed frame")) << diagnostics.Lines()[0];
    if (c.attachedFirst) {
      ASSERT_TRUE(recorder.WaitFor(2));
      EXPECT_EQ(recorder.Seen[1].Kind, hnUnplugged);
    }
    EXPECT_EQ(library->IsAvailable(kDiginVendorId, kDiginProductId), 0);
    std::uint8_t byte;
    EXPECT_EQ(::recv(fd.Get(), &byte, 1, 0), 0);  // the tool hung up
  }
}

// A connection the tool writes to is read by the main thread's own waits; once they have
// left it alone it goes back to the I/O thread, which reads what the module sends unasked;
// and bad bytes the main thread meets drop it as they do on the I/O thread.
TEST_F(HidBackendTest, SocketConnectionWrittenToIsReadInTheWaitsAndHandedBack) {
  test::TDiagnosticCapture diagnostics;
  TSocketHidLimits limits;
  limits.MainThreadIdle = std::chrono::milliseconds(20);
  std::string error;
  auto library = TSocketHidLibrary::Create(TestSocketPath(), error, limits);
  ASSERT_TRUE(library) << error;
  TRecorder recorder(*library);
  TUniqueFd fd = ConnectTo(library->Path());
  const THidHandle handle = Identify(*library, recorder, fd);
  ASSERT_NE(handle, 0u);
  std::uint8_t in[kHidReportSize];
  auto writeAndTakeIt = [&] {
    TUSBBufferOut out{};
    out[1] = dcDeviceInfo;
    ASSERT_EQ(library->Write(handle, out.data()), 1);
    std::vector<std::uint8_t> frame(3 + kHidReportSize);
    ASSERT_EQ(::recv(fd.Get(), frame.data(), frame.size(), MSG_WAITALL),
              static_cast<ssize_t>(frame.size()));
  };

  writeAndTakeIt();
  SendBytes(fd, InputReport(0x41));
  ASSERT_TRUE(recorder.WaitFor(2));
  EXPECT_EQ(recorder.Seen[1].Kind, hnDataRead);
  ASSERT_EQ(library->Read(handle, in), 1);
  EXPECT_EQ(in[1], 0x41);

  // No pumping wait from here on: only the I/O thread can read the report.
  SendBytes(fd, InputReport(0x42));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (recorder.Seen.size() < 3 && std::chrono::steady_clock::now() < until) {
    ProcessMessages();
    ::poll(nullptr, 0, 1);
  }
  ASSERT_EQ(recorder.Seen.size(), 3u);
  ASSERT_EQ(library->Read(handle, in), 1);
  EXPECT_EQ(in[1], 0x42);

  writeAndTakeIt();
  SendBytes(fd, {'Z', 0, 0});
  ASSERT_TRUE(recorder.WaitFor(4));
  EXPECT_EQ(recorder.Seen[3].Kind, hnUnplugged);
  EXPECT_EQ(diagnostics.Lines(),
            std::vector<std::string>{
                "device socket: malformed frame (unknown frame kind 90); connection dropped"});
  EXPECT_TRUE(ClosedByTool(fd));
}

// The look before a write leaves out only a connection found empty a moment ago: a report
// that came a while after the last look is read by it, before the write it must not answer.
TEST_F(HidBackendTest, LookBeforeAWriteReadsAReportThatCameSinceTheLastLook) {
  std::string error;
  auto library = TSocketHidLibrary::Create(TestSocketPath(), error);
  ASSERT_TRUE(library) << error;
  TRecorder recorder(*library);
  TUniqueFd fd = ConnectTo(library->Path());
  const THidHandle handle = Identify(*library, recorder, fd);
  ASSERT_NE(handle, 0u);
  TUSBBufferOut out{};
  out[1] = dcDeviceInfo;
  ASSERT_EQ(library->Write(handle, out.data()), 1);
  PumpFor(5);  // the main thread reads the connection now, and finds it empty
  SendBytes(fd, InputReport(0x43));
  ::poll(nullptr, 0, 5);  // no pumping wait meanwhile
  PumpFor(0);             // the look before the next write
  ASSERT_EQ(recorder.Seen.size(), 2u);
  EXPECT_EQ(recorder.Seen[1].Kind, hnDataRead);
}

// Input reports nobody reads are kept up to a limit; then the oldest go, and the main
// thread's table says so through the installed sink.
TEST_F(HidBackendTest, UnreadInputReportsOverflowWithADiagnostic) {
  test::TDiagnosticCapture diagnostics;
  TSimHidLibrary library;
  TSimModuleConfig config;
  config.Timing = TSimTiming::Instant();
  library.Plug(config);
  TRecorder recorder(library);
  ASSERT_TRUE(recorder.WaitFor(1));
  const THidHandle handle = recorder.Seen[0].Handle;
  TUSBBufferOut report{};
  report[1] = dcDeviceInfo;
  constexpr int kKept = 64;
  for (int i = 0; i <= kKept; ++i) ASSERT_EQ(library.Write(handle, report.data()), 1);
  ASSERT_TRUE(PumpUntil([&] { return !diagnostics.Lines().empty(); }, 3000));
  EXPECT_EQ(diagnostics.Lines(),
            std::vector<std::string>{"HID: input reports of device " + std::to_string(handle) +
                                     " not read, the oldest dropped"});
  std::uint8_t in[65];
  for (int i = 0; i < kKept; ++i) ASSERT_EQ(library.Read(handle, in), 1) << i;
  EXPECT_EQ(library.Read(handle, in), 0);
}

// Any program may connect; one that never says which module it is must not hold a place
// for ever, and must not disturb the module that did.
TEST_F(HidBackendTest, SocketDropsAConnectionThatNeverIdentifies) {
  test::TDiagnosticCapture diagnostics;
  TSocketHidLimits limits;
  limits.IdentityDeadline = std::chrono::milliseconds(20);
  std::string error;
  auto library = TSocketHidLibrary::Create(TestSocketPath(), error, limits);
  ASSERT_TRUE(library) << error;
  TRecorder recorder(*library);
  TUniqueFd good = ConnectTo(library->Path());
  const THidHandle handle = Identify(*library, recorder, good);
  ASSERT_NE(handle, 0u);

  std::vector<std::uint8_t> half = Attach("DGN20002");
  half.pop_back();
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {{"silent", {}}, {"identity frame cut short", half}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    diagnostics.Clear();
    TUniqueFd idle = ConnectTo(library->Path());
    if (!c.bytes.empty()) SendBytes(idle, c.bytes);
    EXPECT_TRUE(ClosedByTool(idle));
    EXPECT_EQ(diagnostics.Lines(),
              std::vector<std::string>{
                  "device socket: no identity frame within 20 ms; connection dropped"});

    // The module that said who it is is served both ways as before.
    std::uint8_t out[kHidReportSize] = {0, 2};
    ASSERT_EQ(library->Write(handle, out), 1);
    std::uint8_t got[kHidFrameHeaderSize + kHidReportSize];
    ASSERT_EQ(::recv(good.Get(), got, sizeof got, MSG_WAITALL), static_cast<ssize_t>(sizeof got));
    EXPECT_EQ(got[0], 'O');
    const std::size_t seen = recorder.Seen.size();
    SendBytes(good, InputReport(2));
    ASSERT_TRUE(recorder.WaitFor(seen + 1));
    EXPECT_EQ(recorder.Seen.back().Kind, hnDataRead);
    std::uint8_t in[kHidReportSize];
    EXPECT_EQ(library->Read(handle, in), 1);
  }
  EXPECT_EQ(library->GetItemCount(), 1);
}

TEST_F(HidBackendTest, SocketClosesConnectionsBeyondItsMost) {
  test::TDiagnosticCapture diagnostics;
  TSocketHidLimits limits;
  limits.MaxConnections = 2;
  limits.IdentityDeadline = std::chrono::hours(1);  // the silent one keeps its place
  std::string error;
  auto library = TSocketHidLibrary::Create(TestSocketPath(), error, limits);
  ASSERT_TRUE(library) << error;
  TRecorder recorder(*library);
  TUniqueFd first = ConnectTo(library->Path());
  SendBytes(first, Attach("DGN20001"));
  ASSERT_TRUE(recorder.WaitFor(1));
  TUniqueFd silent = ConnectTo(library->Path());  // counts before it says who it is

  // Taken in the order they connected: both of these are one too many. One line says so.
  TUniqueFd third = ConnectTo(library->Path());
  TUniqueFd fourth = ConnectTo(library->Path());
  EXPECT_TRUE(ClosedByTool(third));
  EXPECT_TRUE(ClosedByTool(fourth));
  EXPECT_EQ(diagnostics.Lines(),
            std::vector<std::string>{"device socket: 2 connections already, the most it takes; "
                                     "closing new ones until one ends"});

  // A place frees when a device leaves.
  first.Reset();
  ASSERT_TRUE(recorder.WaitFor(2));
  EXPECT_EQ(recorder.Seen[1].Kind, hnUnplugged);
  TUniqueFd next = ConnectTo(library->Path());
  SendBytes(next, Attach("DGN20003"));
  ASSERT_TRUE(recorder.WaitFor(3));
  EXPECT_EQ(recorder.Seen[2].Kind, hnPlugged);
  EXPECT_EQ(library->GetItemCount(), 1);
}

// A failed accept leaves the connection queued, so the listening socket stays readable:
// asking again at once would spin the socket's thread.
TEST_F(HidBackendTest, SocketRestsWhenAcceptRunsOutOfDescriptors) {
  test::TDiagnosticCapture diagnostics;
  std::atomic<int> calls{0};
  std::atomic<bool> fail{false};
  TSocketHidLimits limits;
  limits.AcceptPause = std::chrono::hours(1);  // every attempt within the test shows in `calls`
  limits.Accept = [&](int listener) {
    ++calls;
    if (fail) {
      errno = EMFILE;
      return -1;
    }
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  };
  std::string error;
  auto library = TSocketHidLibrary::Create(TestSocketPath(), error, limits);
  ASSERT_TRUE(library) << error;
  TRecorder recorder(*library);
  TUniqueFd device = ConnectTo(library->Path());
  const THidHandle handle = Identify(*library, recorder, device);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(calls, 1);

  fail = true;
  TUniqueFd queued = ConnectTo(library->Path());
  ASSERT_TRUE(PumpUntil([&] { return !diagnostics.Lines().empty(); }, 3000));
  EXPECT_EQ(diagnostics.Lines(),
            std::vector<std::string>{"device socket: cannot take a connection (Too many open "
                                     "files); trying again every 3600000 ms"});
  // The device that is in goes on being served, each report a turn of the socket's loop, and
  // none of those turns asks the resting listener again.
  std::uint8_t in[kHidReportSize];
  for (std::size_t turn = 0; turn < 5; ++turn) {
    SendBytes(device, InputReport(2));
    ASSERT_TRUE(recorder.WaitFor(2 + turn));
    EXPECT_EQ(library->Read(handle, in), 1);
  }
  EXPECT_EQ(calls, 2);
}

TEST_F(HidBackendTest, SocketTakesTheConnectionOnceAcceptWorksAgain) {
  test::TDiagnosticCapture diagnostics;
  std::atomic<int> calls{0};
  std::atomic<int> failures{3};
  TSocketHidLimits limits;
  limits.AcceptPause = std::chrono::milliseconds(1);
  limits.Accept = [&](int listener) {
    ++calls;
    if (failures.fetch_sub(1) > 0) {
      errno = ENFILE;
      return -1;
    }
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  };
  std::string error;
  auto library = TSocketHidLibrary::Create(TestSocketPath(), error, limits);
  ASSERT_TRUE(library) << error;
  TRecorder recorder(*library);
  TUniqueFd device = ConnectTo(library->Path());
  SendBytes(device, Attach("DGN20001"));
  ASSERT_TRUE(recorder.WaitFor(1));
  EXPECT_EQ(recorder.Seen[0].Kind, hnPlugged);
  EXPECT_EQ(calls, 4);
  // Said once for the whole run of failures.
  EXPECT_EQ(diagnostics.Lines(),
            std::vector<std::string>{"device socket: cannot take a connection (Too many open "
                                     "files in system); trying again every 1 ms"});
}

TEST_F(HidBackendTest, SocketPathChecks) {
  std::string error;
  const std::string tooLong = "/tmp/" + std::string(103, 'x');
  EXPECT_FALSE(TSocketHidLibrary::Create(tooLong, error));
  EXPECT_NE(error.find("108 bytes long, more than the 107"), std::string::npos) << error;

  // A plain file is never replaced; a socket left over from an earlier run is.
  const std::string path = TestSocketPath();
  { std::ofstream(path) << "keep me"; }
  EXPECT_FALSE(TSocketHidLibrary::Create(path, error));
  EXPECT_NE(error.find("not a socket"), std::string::npos);
  ::unlink(path.c_str());
  {
    TUniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(stale.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  auto library = TSocketHidLibrary::Create(path, error);
  ASSERT_TRUE(library) << error;
  // One listener at a time.
  EXPECT_FALSE(TSocketHidLibrary::Create(path, error));
  EXPECT_NE(error.find("already listens"), std::string::npos);
}

}  // namespace
}  // namespace digin
