/*
 * Builds the window-limits and delta-values dialog specs and adds what these dialogs do beyond the
 * shared values dialog. Each spec is built once as a function-local static and passed by reference
 * to CChannelValuesDlg, which keeps it in m_channels. The rows of each spec are laid out channel
 * by channel, and rowOf uses the same layout to find a channel's cache slot. Set-all writes one
 * value to every channel in a single transfer and then fills all 64 cache slots. A worker started
 * by startReaders fills the flag check boxes.
 */
#include "gui_tool/board/channel_values_dlg.h"

#include <string>

#include "canopen/daxo_objects.h"
#include "gui_tool/common/field_number.h"

using namespace trellan;
namespace od = velnor::daxo_od;

namespace {

constexpr std::int64_t kLimitMax = od::kLimitMaxMicrovolts;

// The rows of the sets, channel by channel; a cancel is seen before each
// channel's first transfer.
std::vector<ValueRow> channelRows(const std::vector<ChannelValueSet>& sets) {
  std::vector<ValueRow> rows;
  // Row k is channel k / sets.size() and set k % sets.size(), the layout rowOf relies on. With two
  // sets, channel 3 gives rows 6 (upper) and 7 (lower), both at sub-index 4.
  for (int ch = 0; ch < kChannels; ++ch) {
    for (std::size_t s = 0; s < sets.size(); ++s) {
      // The field id steps by fieldStep per channel, so with a step of 2 channel 3 is firstField +
      // 6. Only the first set's row of each channel starts a group.
      rows.push_back({.index = sets[s].index,
                      .subIndex = static_cast<std::uint8_t>(ch + 1),
                      .controlId = sets[s].firstField + sets[s].fieldStep * ch,
                      .width = ValueWidth::Long,
                      .decode = decodeSigned32,
                      .startsGroup = s == 0});
    }
  }
  return rows;
}

// The set-all controls are greyed with the channel fields.
void addSetAllControls(ChannelDialogSpec& spec) {
  // This must run after sets is filled. The rows are derived from sets, and each set's button and
  // field join the controls that are greyed during a transfer.
  for (const ChannelValueSet& set : spec.sets) {
    spec.values.busyControls.push_back(set.setAllButton);
    spec.values.busyControls.push_back(set.setAllField);
  }
  spec.values.rows = channelRows(spec.sets);
}

ChannelDialogSpec windowLimitsSpec() {
  // Keep and write bounds are all plus or minus kLimitMax, and writes send an indicated size. The
  // order of sets fixes the set numbers: upper is 0 and lower is 1, which are the values
  // onSetAllUpper and onSetAllLower pass.
  ChannelDialogSpec spec{
      .values =
          {.unknown = UNKNOWN_LIMIT,
           .keepMin = -kLimitMax,
           .keepMax = kLimitMax,
           .writeMin = -kLimitMax,
           .writeMax = kLimitMax,
           .writeSize = SdoSize::Indicated,
           .nodeBoxes = false,
           .readButton = IDC_LIMITS_READ,
           .writeButton = IDC_LIMITS_WRITE,
           .busyControls = {IDC_EXCEED_READ, IDC_EXCEED_WRITE, IDC_REFRESH_FIELDS, IDC_CLEAR_FIELDS,
                            IDC_WINDOW_MODE, IDC_ANALOG_INTERRUPT, kNodeField, IDC_EXCEED_COUNTER},
           .writeQuestion =
               "This will replace the limits for all values changed\nDo you wish to continue?",
           .readDone = "All window values have been successfully read from the DAXO",
           .writeDone = "All window values have successfully been written to the DAXO",
           .saveGroup = od::kGroupLimits,
           .saveQuestion = "This will save ALL window limit values currently set in the "
                           "DAXO to the EEPROM\nDo you wish to continue?",
           .saveDone = "Window limit values saved successfully",
           .saveFailed = "Window limit values save failure"},
      .sets = {{.index = od::kUpperLimitIndex,
                .firstField = IDC_UPPER_FIRST,
                .fieldStep = 2,
                .setAllButton = IDC_SET_ALL_UPPER,
                .setAllField = IDC_SET_ALL_UPPER_VALUE,
                .setAllFailure =
                    "An error occurred attempting to write all upper limits to same value"},
               {.index = od::kLowerLimitIndex,
                .firstField = IDC_LOWER_FIRST,
                .fieldStep = 2,
                .setAllButton = IDC_SET_ALL_LOWER,
                .setAllField = IDC_SET_ALL_LOWER_VALUE,
                .setAllFailure =
                    "An error occurred attempting to write all lower limits to same value"}},
      .rangeMessage = "Value given is invalid\nValid range is from -5000000 to 5000000",
      .flags = {{od::kWindowModeIndex, IDC_WINDOW_MODE},
                {od::kAnalogInterruptIndex, IDC_ANALOG_INTERRUPT}},
  };
  addSetAllControls(spec);
  return spec;
}

ChannelDialogSpec deltaValuesSpec() {
  // A delta can be kept up to the largest int but written only from 0 to kLimitMax. setAll checks
  // that write range before it sends. The single set is set 0.
  ChannelDialogSpec spec{
      .values =
          {.unknown = UNKNOWN_VALUE,
           .keepMin = 0,
           .keepMax = std::numeric_limits<int>::max(),
           .writeMin = 0,
           .writeMax = kLimitMax,
           .writeSize = SdoSize::NotIndicated,
           .nodeBoxes = false,
           .readButton = IDC_DELTA_READ,
           .writeButton = IDC_DELTA_WRITE,
           .busyControls = {IDC_REFRESH_FIELDS, IDC_CLEAR_FIELDS, IDC_DELTA_MODE,
                            IDC_ANALOG_INTERRUPT, kNodeField},
           .writeQuestion =
               "This will replace the deltas for all values changed\nDo you wish to continue?",
           .readDone = "All delta values have been successfully read from the DAXO",
           .writeDone = "All delta values have successfully been written to the DAXO",
           .saveGroup = od::kGroupDeltas,
           .saveQuestion = "This will save ALL delta values currently set in the DAXO to "
                           "the EEPROM\nDo you wish to continue?",
           .saveDone = "Delta values saved successfully",
           .saveFailed = "Delta values save failure"},
      .sets = {{.index = od::kDeltaIndex,
                .firstField = IDC_DELTA_FIRST,
                .fieldStep = 1,
                .setAllButton = IDC_DELTA_SET_ALL,
                .setAllField = IDC_DELTA_SET_ALL_VALUE,
                .setAllFailure = "An error occurred attempting to write all input to same value"}},
      .rangeMessage = "Value given is invalid\nValid range is from 0 to 5000000",
      .flags = {{od::kDeltaModeIndex, IDC_DELTA_MODE},
                {od::kAnalogInterruptIndex, IDC_ANALOG_INTERRUPT}},
  };
  addSetAllControls(spec);
  return spec;
}

const ChannelDialogSpec& windowLimits() {
  // Built on the first call and kept until the program ends, because each dialog holds only a
  // reference to it.
  static const ChannelDialogSpec spec = windowLimitsSpec();
  return spec;
}

const ChannelDialogSpec& deltaValues() {
  static const ChannelDialogSpec spec = deltaValuesSpec();
  return spec;
}

}  // namespace

CChannelValuesDlg::CChannelValuesDlg(IBoardDialogOwner* owner, const ChannelDialogSpec& spec)
    : CValuesDialog(owner, spec.values), m_channels(spec) {}

CWindowLimitsDlg::CWindowLimitsDlg(IBoardDialogOwner* owner)
    : CChannelValuesDlg(owner, windowLimits()) {}

CDeltaValuesDlg::CDeltaValuesDlg(IBoardDialogOwner* owner)
    : CChannelValuesDlg(owner, deltaValues()) {}

// Uses the layout of channelRows, channel * sets + set; for the window limits, set 1 of channel 2
// is row 5. Any set or channel outside the spec gives -1.
int CChannelValuesDlg::rowOf(int set, int channel) const {
  const int sets = static_cast<int>(m_channels.sets.size());
  if (channel < 0 || channel >= kChannels || set < 0 || set >= sets) {
    return -1;
  }
  return channel * sets + set;
}

void CChannelValuesDlg::setCached(int set, int value, int channel) {
  setCachedRow(rowOf(set, channel), value);
}

int CChannelValuesDlg::getCached(int set, int channel) const {
  return getCachedRow(rowOf(set, channel));
}

void CChannelValuesDlg::setAll(int set) {
  // The node id is read without a message box. With no node or no owner, the click does nothing.
  const auto node = nodeIdSilent(kShortNodeFieldChars);
  if (!node || m_owner == nullptr) {
    return;
  }
  const ChannelValueSet& values = m_channels.sets[set];
  const std::string text = fieldText(values.setAllField, kValueFieldChars);
  // An empty set-all field is ignored without a message.
  if (text.empty()) {
    return;
  }
  const ValuesDialogSpec& spec = valuesSpec();
  const std::int64_t number = readFieldNumber(text);
  // The number is checked against the spec's write range before anything is sent. Outside that
  // range, the spec's range message is shown.
  if (number < spec.writeMin || number > spec.writeMax) {
    box(m_channels.rangeMessage, "Invalid Value");
    return;
  }
  unsigned char data[4];
  // putU32 gets the value after a cast to 32-bit unsigned, so a negative lower limit is sent in
  // two's complement form.
  velnor::canopen::putU32(data, static_cast<std::uint32_t>(number));
  // One download to sub-index od::kAllChannels sets every channel. It waits for the answer and
  // uses the spec's size mode.
  if (!m_owner->boardPort().sdoDownload(*node, values.index, od::kAllChannels, data, 4,
                                        SdoWait::Wait, spec.writeSize)) {
    box(values.setAllFailure, "Error");
    return;
  }
  // The cache is updated for all 64 channels only after a confirmed write, so after a failure it
  // keeps the old values.
  for (int ch = 0; ch < kChannels; ++ch) {
    setCached(set, static_cast<int>(number), ch);
  }
}

LRESULT CWindowLimitsDlg::onSetAllUpper(WORD, WORD, HWND, BOOL&) {
  // Set 0 is the upper limits, the first entry of the spec's sets.
  setAll(0);
  return 0;
}

LRESULT CWindowLimitsDlg::onSetAllLower(WORD, WORD, HWND, BOOL&) {
  setAll(1);
  return 0;
}

LRESULT CDeltaValuesDlg::onSetAll(WORD, WORD, HWND, BOOL&) {
  setAll(0);
  return 0;
}

LRESULT CWindowLimitsDlg::onReadExceedCounter(WORD, WORD, HWND, BOOL&) {
  const auto node = nodeIdSilent(kShortNodeFieldChars);
  if (!node || m_owner == nullptr) {
    return 0;
  }
  int size = 0;
  unsigned char reply[8] = {};
  // reply holds the SDO answer frame, and byte 4 is its first data byte; only that byte is shown.
  // After a failed read, the box is shown and then the field is cleared.
  if (m_owner->boardPort().sdoUpload(*node, od::kExceedCounterIndex, 0, &size, reply)) {
    setField(IDC_EXCEED_COUNTER, std::to_string(reply[4]));
  } else {
    box("An error occurred attempting to read the exceed counter", "Error");
    setField(IDC_EXCEED_COUNTER, "");
  }
  return 0;
}

LRESULT CWindowLimitsDlg::onWriteExceedCounter(WORD, WORD, HWND, BOOL&) {
  const auto node = nodeIdSilent(kShortNodeFieldChars);
  if (!node || m_owner == nullptr) {
    return 0;
  }
  // Only the low eight bits of the field's number are sent, as a one-byte download with the size
  // indicated; a field holding 300 sends 44.
  const std::int64_t number = readFieldNumber(fieldText(IDC_EXCEED_COUNTER, kValueFieldChars));
  const unsigned char data[4] = {static_cast<unsigned char>(number & 0xFF), 0, 0, 0};
  if (!m_owner->boardPort().sdoDownload(*node, od::kExceedCounterIndex, 0, data, 1, SdoWait::Wait,
                                        SdoSize::Indicated)) {
    box("An error occurred attempting to write the exceed counter", "Error");
  }
  return 0;
}

void CChannelValuesDlg::startReaders() {
  const auto node = nodeIdSilent(kShortNodeFieldChars);
  if (!node || m_owner == nullptr) {
    return;
  }
  // The job copies the node id and the port pointer, so the worker never reads the node field.
  const FlagsJob job{*node, this, &m_owner->boardPort()};
  startWorker([job] { readFlagsWorker(job); });
}

void CChannelValuesDlg::readFlagsWorker(FlagsJob job) {
  for (const auto& [index, boxId] : job.dialog->m_channels.flags) {
    int size = 0;
    unsigned char reply[8] = {};
    UINT state = BST_INDETERMINATE;
    // Each flag comes from sub-index 0 of its object, one after another in the spec's order. A
    // non-zero first data byte checks the box, zero clears it, and a failed read leaves it
    // indeterminate.
    if (job.port->sdoUpload(job.nodeId, index, 0, &size, reply)) {
      state = reply[4] != 0 ? BST_CHECKED : BST_UNCHECKED;
    }
    job.dialog->setCheck(boxId, state);
  }
}
