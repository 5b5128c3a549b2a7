// The device table's choice of one module by serial number: which notification each arrival
// and removal is, what GetHandle answers after it, whose input reports are kept.
#include <gtest/gtest.h>

#include "platform/HidDeviceTable.h"
#include "platform/MainThread.h"

namespace digin {
namespace {

constexpr std::uint16_t kVendor = 0x04D8;
constexpr std::uint16_t kProduct = 0xFF89;

THidDeviceIdentity Module(const std::string& serial) {
  return {kVendor, kProduct, "Selvaron DIGIN", serial};
}

class HidDeviceTableTest : public ::testing::Test {
 protected:
  ~HidDeviceTableTest() override { ClearMainThreadQueue(); }

  // A fresh table with this choice (empty: none) and a handler that records the kinds.
  void MakeTable(const std::string& selected) {
    Table = std::make_shared<THidDeviceTable>();
    Table->Connect(
        [this](std::uint32_t, std::uint32_t kind, THidHandle) { Kinds.push_back(kind); });
    Table->Select(selected);
  }

  std::shared_ptr<THidDeviceTable> Table;
  std::vector<std::uint32_t> Kinds;
};

TEST_F(HidDeviceTableTest, ArrivalsAndRemovalsOfTheChosenModuleOnly) {
  struct TStep {
    bool Add;
    THidHandle Handle;
    const char* Serial;  // Add only
    std::uint32_t Kind;  // the notification it brings
    THidHandle Chosen;   // what GetHandle answers after it
  };
  const struct {
    const char* name;
    std::string selected;
    std::vector<TStep> steps;
  } cases[] = {
      {"no choice: every module, the first one handed out",
       "",
       {{true, 1, "A", hnPlugged, 1},
        {true, 2, "B", hnPlugged, 1},
        {false, 1, "", hnUnplugged, 2},
        {false, 2, "", hnUnplugged, 0}}},
      {"the chosen module arrives after another and leaves last",
       "B",
       {{true, 1, "A", hnChanged, 0},
        {true, 2, "B", hnPlugged, 2},
        {false, 1, "", hnChanged, 2},
        {false, 2, "", hnUnplugged, 0}}},
      {"the chosen module comes and goes beside another",
       "B",
       {{true, 1, "B", hnPlugged, 1},
        {true, 2, "A", hnChanged, 1},
        {false, 1, "", hnUnplugged, 0},
        {true, 3, "B", hnPlugged, 3}}},
      {"a second module with the chosen serial number is not the chosen one",
       "B",
       {{true, 1, "B", hnPlugged, 1},
        {true, 2, "B", hnChanged, 1},
        {false, 2, "", hnChanged, 1},
        {false, 1, "", hnUnplugged, 0}}},
      {"nobody has the chosen serial number",
       "X",
       {{true, 1, "A", hnChanged, 0}, {false, 1, "", hnChanged, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeTable(c.selected);
    for (const TStep& step : c.steps) {
      SCOPED_TRACE(step.Handle);
      Kinds.clear();
      if (step.Add) {
        Table->Add(step.Handle, Module(step.Serial), nullptr);
      } else {
        Table->Remove(step.Handle);
      }
      EXPECT_EQ(Kinds, std::vector<std::uint32_t>{step.Kind});
      EXPECT_EQ(Table->ChosenHandle(kVendor, kProduct), step.Chosen);
    }
  }
}

TEST_F(HidDeviceTableTest, ListsTheModulesWithTheIdsAskedForInTheOrderTheyArrived) {
  MakeTable("B");
  Table->Add(1, Module("B"), nullptr);
  Table->Add(2, {kVendor, 0x0001, "Other", "B"}, nullptr);
  Table->Add(3, Module("A"), nullptr);
  const auto list = Table->List(kVendor, kProduct);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].SerialNumber, "B");
  EXPECT_EQ(list[1].SerialNumber, "A");
  EXPECT_EQ(list[1].ProductName, "Selvaron DIGIN");
  EXPECT_EQ(Table->Count(), 3);
  // The choice is one of serial number within the IDs asked for.
  EXPECT_EQ(Table->ChosenHandle(kVendor, 0x0001), 2u);
}

// Another module's reports answer another program's commands: with a choice they are not
// kept; without one every module's are, as before.
TEST_F(HidDeviceTableTest, InputReportsOfOtherModulesAreNotKept) {
  for (const std::string selected : {"B", ""}) {
    SCOPED_TRACE(selected);
    MakeTable(selected);
    Table->Add(1, Module("A"), nullptr);
    Table->Add(2, Module("B"), nullptr);
    const THidReportBytes report{0, 2};
    Table->Deliver(1, report.data());
    Table->Deliver(2, report.data());
    std::uint8_t in[kHidReportSize];
    EXPECT_EQ(Table->Read(1, in), selected.empty() ? 1 : 0);
    EXPECT_EQ(Table->Read(2, in), 1);
  }
}

}  // namespace
}  // namespace digin
