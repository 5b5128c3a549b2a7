// The message dialog's three layouts and the About window with its versions and address.
#include <gtest/gtest.h>

#include <cstdio>

#include "UpdateServer.h"
#include "WindowFixture.h"
#include "platform/Locale.h"

namespace digin::test {
namespace {

// No window is needed: the test display records each dialog, and Text() joins caption, title and
// message with " | ".
TEST(MessageDialogTest, MessageBoxHasOneOkAtTheRightHandPlace) {
  TTestDisplay display;
  ShowMessageBox(display, "Error", "Save log", "Unable to save");
  ASSERT_EQ(display.Dialogs.size(), 1u);
  const TShownDialog& shown = display.Dialogs[0];
  EXPECT_EQ(shown.Text(), "Error | Save log | Unable to save");
  EXPECT_EQ(shown.Buttons, std::vector<std::string>{"Ok"});
  EXPECT_EQ(shown.OkX, 368);
  EXPECT_EQ(shown.Align, TTextAlign::Center);
}

TEST(MessageDialogTest, InfoBoxHasOneCentredOkAndLeftAlignedText) {
  TTestDisplay display;
  ShowInfoBox(display, "Release information", "Release 1.1", "Line one\rLine two");
  ASSERT_EQ(display.Dialogs.size(), 1u);
  const TShownDialog& shown = display.Dialogs[0];
  EXPECT_EQ(shown.Text(), "Release information | Release 1.1 | Line one\rLine two");
  EXPECT_EQ(shown.Buttons, std::vector<std::string>{"Ok"});
  // Half of the width the button leaves free, so this Ok stays centred if either size changes,
  // while the message box above keeps a fixed place.
  EXPECT_EQ(shown.OkX, (TFrmMessageDialog::kClientWidth - TFrmMessageDialog::kButtonWidth) / 2);
  EXPECT_EQ(shown.Align, TTextAlign::Leading);
}

// The display is given one prepared answer each time. All three must come back unchanged, so that
// a caller can tell No from Cancel.
TEST(MessageDialogTest, QuestionReturnsThePressedButton) {
  for (const TModalResult answer : {TModalResult::Yes, TModalResult::No, TModalResult::Cancel}) {
    TTestDisplay display;
    display.Answers = {answer};
    EXPECT_EQ(AskYesNoCancel(display, "Confirmation", "Save log", "Overwrite?"), answer);
    ASSERT_EQ(display.Dialogs.size(), 1u);
    EXPECT_EQ(display.Dialogs[0].Text(), "Confirmation | Save log | Overwrite?");
    EXPECT_EQ(display.Dialogs[0].Buttons, (std::vector<std::string>{"Yes", "No", "Cancel"}));
    EXPECT_EQ(display.Dialogs[0].Align, TTextAlign::Center);
  }
}

TEST(AboutFormTest, ShowsTheVersionAndOnlyANewerOneAsAvailable) {
  struct TCase {
    double Current;
    double Web;
    std::string Separator;
    std::string Version;
    std::string NewVersion;  // empty: the line stays hidden
  };
  // Versions compare as numbers and show three decimals with the regional separator. 2.25 is below
  // 2.5, so the second line stays hidden; 2.5 is above 2.007 and shows as "2,500". An equal
  // version is not announced either.
  const TCase cases[] = {
      {2.007, -1, ".", "Software version 2.007", ""},  // no newer version known
      {2.007, 2.007, ",", "Software version 2,007", ""},
      {2.5, 2.25, ",", "Software version 2,500", ""},
      {2.007, 2.5, ",", "Software version 2,007", "Version 2,500 is now available!"},
      {0.5, 10, ".", "Software version 0.500", "Version 10.000 is now available!"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Version + " " + std::to_string(c.Web));
    // Made before the form, so that the separator is already in force when the form builds its
    // texts, and put out of force only after the form is gone.
    const TScopedFormatSettings regional(TFormatSettings{.DecimalSeparator = c.Separator});
    TTestDisplay display;
    TAboutForm about(display, "https://maker.example/", c.Current, c.Web);
    EXPECT_EQ(about.lblSoftwareVersion.Text(), c.Version);
    EXPECT_EQ(about.LblNewVersionAvailable.Visible(), !c.NewVersion.empty());
    // A hidden line is checked for its visibility alone; its text does not matter.
    if (!c.NewVersion.empty()) {
      EXPECT_EQ(about.LblNewVersionAvailable.Text(), c.NewVersion);
    }
  }
}

// The tool's own version as the About window shows it with a decimal comma.
std::string ToolVersionWithComma() {
  char text[32];
  // Three decimals, as in the window's own text.
  std::snprintf(text, sizeof text, "%.3f", ToolVersion);
  std::string out = text;
  // Relies on snprintf writing a point, which it does in the default C locale whatever the scoped
  // format settings say.
  out[out.find('.')] = ',';
  return out;
}

TEST_F(WindowTest, AboutShowsTheToolsVersionAndOpensTheMakersAddress) {
  const TScopedFormatSettings decimalComma(TFormatSettings{.DecimalSeparator = ","});
  Start();
  Plug();  // the update server cannot be reached: no newer version is known
  // Makes the test display click the address while the About window is shown; Display.Opened then
  // records what was opened.
  Display.ClickUrlInAbout = true;
  ASSERT_TRUE(Form->miAbout.Click());
  ASSERT_EQ(Display.AboutShown.size(), 1u);
  EXPECT_EQ(Display.AboutShown[0].Version, "Software version " + ToolVersionWithComma());
  EXPECT_EQ(Display.AboutShown[0].NewVersion, "");
  EXPECT_EQ(Display.Opened, std::vector<std::string>{"https://maker.example/"});
}

TEST_F(WindowTest, AboutTellsOfTheNewerVersionTheServerLists) {
  TUpdateServer server;
  TOffer remote;
  // The index writes the number with a comma. It must be read as 9.25 and shown as "9.250" with a
  // point, as this test sets no decimal comma.
  remote.ProgrammerVersion = "9,25";
  server.Serve(remote);
  // Entered into the settings before Start(), so the version load after the attach already finds
  // this server.
  server.Use(Settings);
  WriteLocalIndex(TOffer{});
  Start();
  Plug();
  ASSERT_TRUE(Form->miAbout.Click());
  ASSERT_EQ(Display.AboutShown.size(), 1u);
  EXPECT_EQ(Display.AboutShown[0].NewVersion, "Version 9.250 is now available!");
  // ClickUrlInAbout is not set here: showing the notice alone must not open an address.
  EXPECT_TRUE(Display.Opened.empty());
}

}  // namespace
}  // namespace digin::test
