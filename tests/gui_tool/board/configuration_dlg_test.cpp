// The configuration dialog against the simulated board: the four settings,
// the version and serial number for each version form, writes of the combo
// positions, store and restore, and the failure boxes.
#include "gui_tool/board/configuration_dlg.h"

#include "tests/gui_tool/board/board_fixture.h"

namespace board_test {
namespace {

// Opens the configuration dialog. selection() returns a combo's current index, which is -1 while
// nothing is chosen.
class ConfigurationTest : public BoardDialogTest {
 protected:
  void SetUp() override {
    BoardDialogTest::SetUp();
    dlg_ = std::make_unique<CConfigurationDlg>(this);
    w_ = open(*dlg_, CConfigurationDlg::IDD);
  }
  void TearDown() override {
    BoardDialogTest::TearDown();
    dlg_.reset();
  }
  int selection(int id) { return ui::control(w_, id)->selection; }

  std::unique_ptr<CConfigurationDlg> dlg_;
  HWND w_ = nullptr;
};

// The node id typed in 1020 is echoed in hex in 1378 as it changes, and an empty field shows
// (0x00). The combos start without a selection, and groups 1026 and 1027 stay disabled until a
// version read enables them.
TEST_F(ConfigurationTest, Opens_WithTheNodeOfThePortWindowAndEmptyCombos) {
  EXPECT_EQ(text(w_, 1020), "16");
  EXPECT_EQ(text(w_, 1378), "(0x10)");
  EXPECT_EQ(ui::control(w_, 1015)->items,
            (std::vector<std::string>{"100mV (0)", "55mV (1)", "25mV (2)", "1V (3)", "5V (4)",
                                      "2.5V (5)"}));
  EXPECT_EQ(ui::control(w_, 1016)->items.size(), 65u);
  for (int id : {1014, 1015, 1016, 1017}) {
    EXPECT_EQ(selection(id), -1);
  }
  EXPECT_EQ(check(w_, 1023), BST_CHECKED);
  EXPECT_FALSE(enabled(w_, 1026));
  EXPECT_FALSE(enabled(w_, 1027));
  EXPECT_EQ(text(w_, 1018), "<Unknown>");
  setText(w_, 1020, "100");
  EXPECT_EQ(text(w_, 1378), "(0x64)");
  setText(w_, 1020, "");
  EXPECT_EQ(text(w_, 1378), "(0x00)");
}

// The four settings are always read at sub-indexes 3, 2, 4 and 1 of 0x2100. The version form then
// decides the tail: 1.36 and 1.xy read no serial, and 1.41 reads the serial at 0x3100. 1.42 also
// reads 0x100A sub-index 1, appends it after a dash, and enables the extra groups.
TEST_F(ConfigurationTest, Read_ShowsSettingsVersionAndSerialByVersionForm) {
  const struct {
    const char* version;
    const char* shown;
    const char* serial;
    bool extraGroups;
    std::vector<Request> tail;  // requests after the four settings
  } cases[] = {
      {"1.36", "1.36", "<Not held in version>", false, {{0x40, 0x100A, 0, 0}}},
      {"1.xy", "1.xy", "<Not held in version>", false, {{0x40, 0x100A, 0, 0}}},
      {"1.41", "1.41", "4716", false, {{0x40, 0x100A, 0, 0}, {0x40, 0x3100, 0, 0}}},
      {"1.42",
       "1.42-0311",
       "4716",
       true,
       {{0x40, 0x100A, 0, 0}, {0x40, 0x100A, 1, 0}, {0x40, 0x3100, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    board([&](daxo::DaxoNode& n) {
      n.setVersion(c.version);
      // Setting sub-index 3 to 5 selects position 5 in combo 1015. The other three combos show the
      // board's defaults: 2, 0 and 8.
      n.setValue(0x2100, 3, 5);
    });
    click(w_, 9);
    waitWorkers();
    EXPECT_EQ(selection(1015), 5);
    EXPECT_EQ(selection(1014), 2);
    EXPECT_EQ(selection(1017), 0);
    EXPECT_EQ(selection(1016), 8);
    EXPECT_EQ(text(w_, 1019), c.shown);
    EXPECT_EQ(text(w_, 1018), c.serial);
    EXPECT_EQ(enabled(w_, 1026), c.extraGroups);
    EXPECT_EQ(enabled(w_, 1027), c.extraGroups);
    std::vector<Request> expected = {
        {0x40, 0x2100, 3, 0}, {0x40, 0x2100, 2, 0}, {0x40, 0x2100, 4, 0}, {0x40, 0x2100, 1, 0}};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(requests(), expected);
    EXPECT_TRUE(ui::boxes().empty());
  }
}

// A failed setting leaves its combo unselected and shows its box, and reading goes on. A failed
// version read also skips the serial, which then shows as not held.
TEST_F(ConfigurationTest, Read_FailuresShowTheirBoxesAndGoOn) {
  board([](daxo::DaxoNode& n) {
    n.addAbort({0x2100, 3, daxo::kAbortGeneral});
    n.addAbort({0x100A, 0, daxo::kAbortGeneral});
    n.setValue(0x2100, 1, 12);
  });
  click(w_, 9);
  const auto box = expectBox("Range could not be read", "Error");
  EXPECT_EQ(box.owner, nullptr);
  expectBox("SW Version could not be read.\nSerial number read aborted", "Error");
  waitWorkers();
  EXPECT_EQ(selection(1015), -1);
  EXPECT_EQ(selection(1016), 12);
  EXPECT_EQ(text(w_, 1019), "<Unknown>");
  EXPECT_EQ(text(w_, 1018), "<Not held in version>");
}

// Only combos with a selection are written, and the value sent is the combo position. Combo 1017
// (sub-index 4) is not chosen here, so only sub-indexes 3, 2 and 1 go out.
TEST_F(ConfigurationTest, Write_SendsTheSelectedPositionsOnly) {
  ASSERT_TRUE(ui::choose(w_, 1015, 4));  // "5V (4)"
  ASSERT_TRUE(ui::choose(w_, 1014, 7));
  ASSERT_TRUE(ui::choose(w_, 1016, 33));
  // Waits for the GUI thread to settle so the choices are in place before Write reads the combos.
  ASSERT_TRUE(ui::waitIdle(10000));
  click(w_, 10);
  waitWorkers();
  EXPECT_EQ(requests(), (std::vector<Request>{
                            {0x2F, 0x2100, 3, 4}, {0x2F, 0x2100, 2, 7}, {0x2F, 0x2100, 1, 33}}));
  board([](daxo::DaxoNode& n) {
    EXPECT_EQ(n.value(0x2100, 3), 4);
    EXPECT_EQ(n.value(0x2100, 2), 7);
    EXPECT_EQ(n.value(0x2100, 1), 33);
  });
  EXPECT_TRUE(ui::boxes().empty());
}

TEST_F(ConfigurationTest, Write_FailureShowsItsBoxAndGoesOn) {
  // The abort on sub-index 2 (combo 1014) shows "Rate not set". The write of combo 1017 to
  // sub-index 4 still happens afterwards.
  board([](daxo::DaxoNode& n) { n.addAbort({0x2100, 2, daxo::kAbortGeneral}); });
  ASSERT_TRUE(ui::choose(w_, 1014, 1));
  ASSERT_TRUE(ui::choose(w_, 1017, 1));
  ASSERT_TRUE(ui::waitIdle(10000));
  click(w_, 10);
  expectBox("Rate not set", "Error");
  waitWorkers();
  board([](daxo::DaxoNode& n) { EXPECT_EQ(n.value(0x2100, 4), 1); });
}

// The checked radio sets the sub-index: 1023 gives 1, 1024 gives 2 and 1025 gives 3. It applies to
// both the save (1022, to 0x1010) and the restore (1021, to 0x1011), and each command sends its
// own fixed value. These result boxes are owned by the dialog window, unlike the read boxes.
TEST_F(ConfigurationTest, SaveAndInvalidate_SendTheCheckedGroup) {
  const struct {
    int radio;
    int button;
    Request request;
    const char* text;
  } cases[] = {
      {1025, 1022, {0x23, 0x1010, 3, 0x65766173}, "Configuration saved successfully"},
      {1024, 1022, {0x23, 0x1010, 2, 0x65766173}, "Configuration saved successfully"},
      {1025, 1021, {0x23, 0x1011, 3, 0x64616F6C}, "Default configuration loaded successfully"},
      {1023, 1021, {0x23, 0x1011, 1, 0x64616F6C}, "Default configuration loaded successfully"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    click(w_, c.radio);
    click(w_, c.button);
    const auto box = expectBox(c.text, "Success");
    EXPECT_EQ(box.owner, w_);
    EXPECT_EQ(requests(), std::vector<Request>{c.request});
  }
  // An abort on any sub-index of 0x1010 turns save into the failure box.
  board([](daxo::DaxoNode& n) { n.addAbort({0x1010, {}, daxo::kAbortGeneral}); });
  click(w_, 1022);
  expectBox("Configuration save failure", "Failure");
}

// Each bad node text blocks all four buttons with the same box and no request. Both 128 and -1
// fall outside the accepted ids.
TEST_F(ConfigurationTest, BadNodeField_ShowsItsBoxAndSendsNothing) {
  for (const auto& [field, box] :
       {std::pair{"", "A node ID must be given"}, std::pair{"128", "Node ID given is invalid"},
        std::pair{"-1", "Node ID given is invalid"}}) {
    setText(w_, 1020, field);
    for (int button : {9, 10, 1021, 1022}) {
      click(w_, button);
      expectBox(box, "Error");
    }
  }
  waitWorkers();
  EXPECT_TRUE(requests().empty());
}

}  // namespace
}  // namespace board_test
