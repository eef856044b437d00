#include "gui_tool/board/channel_values_dlg.h"

#include <string>

#include "canopen/daxo_objects.h"
#include "gui_tool/common/field_number.h"

using namespace trellan;
namespace od = velnor::daxo_od;

namespace {

constexpr std::int64_t kLimitMax = 5000000;  // µV

// The rows of the sets, channel by channel; a cancel is seen before each
// channel's first transfer.
std::vector<ValueRow> channelRows(const std::vector<ChannelValueSet>& sets) {
  std::vector<ValueRow> rows;
  for (int ch = 0; ch < kChannels; ++ch) {
    for (std::size_t s = 0; s < sets.size(); ++s) {
      rows.push_back({sets[s].index, static_cast<std::uint8_t>(ch + 1),
                      sets[s].firstField + sets[s].fieldStep * ch, ValueWidth::Long, decodeSigned32,
                      false, s == 0});
    }
  }
  return rows;
}

// The set-all controls are greyed with the channel fields.
void addSetAllControls(ChannelDialogSpec& spec) {
  for (const ChannelValueSet& set : spec.sets) {
    spec.values.busyControls.push_back(set.setAllButton);
    spec.values.busyControls.push_back(set.setAllField);
  }
  spec.values.rows = channelRows(spec.sets);
}

ChannelDialogSpec windowLimitsSpec() {
  ChannelDialogSpec spec{
      {{},
       UNKNOWN_LIMIT,
       -kLimitMax,
       kLimitMax,
       -kLimitMax,
       kLimitMax,
       SdoSize::Indicated,
       false,
       IDC_LIMITS_READ,
       IDC_LIMITS_WRITE,
       {IDC_EXCEED_READ, IDC_EXCEED_WRITE, IDC_REFRESH_FIELDS, IDC_CLEAR_FIELDS, IDC_WINDOW_MODE,
        IDC_ANALOG_INTERRUPT, kNodeField, IDC_EXCEED_COUNTER},
       "This will replace the limits for all values changed\nDo you wish to continue?",
       "All window values have been successfully read from the DAXO",
       "All window values have successfully been written to the DAXO",
       od::kGroupLimits,
       "This will save ALL window limit values currently set in the DAXO to the EEPROM\nDo you "
       "wish to continue?",
       "Window limit values saved successfully",
       "Window limit values save failure"},
      {{od::kUpperLimitIndex, IDC_UPPER_FIRST, 2, IDC_SET_ALL_UPPER, IDC_SET_ALL_UPPER_VALUE,
        "An error occurred attempting to write all upper limits to same value"},
       {od::kLowerLimitIndex, IDC_LOWER_FIRST, 2, IDC_SET_ALL_LOWER, IDC_SET_ALL_LOWER_VALUE,
        "An error occurred attempting to write all lower limits to same value"}},
      "Value given is invalid\nValid range is from -5000000 to 5000000",
      {{od::kWindowModeIndex, IDC_WINDOW_MODE}, {od::kAnalogInterruptIndex, IDC_ANALOG_INTERRUPT}},
  };
  addSetAllControls(spec);
  return spec;
}

ChannelDialogSpec deltaValuesSpec() {
  ChannelDialogSpec spec{
      {{},
       UNKNOWN_VALUE,
       0,
       std::numeric_limits<int>::max(),
       0,
       kLimitMax,
       SdoSize::NotIndicated,
       false,
       IDC_DELTA_READ,
       IDC_DELTA_WRITE,
       {IDC_REFRESH_FIELDS, IDC_CLEAR_FIELDS, IDC_DELTA_MODE, IDC_ANALOG_INTERRUPT, kNodeField},
       "This will replace the deltas for all values changed\nDo you wish to continue?",
       "All delta values have been successfully read from the DAXO",
       "All delta values have successfully been written to the DAXO",
       od::kGroupDeltas,
       "This will save ALL delta values currently set in the DAXO to the EEPROM\nDo you wish to "
       "continue?",
       "Delta values saved successfully",
       "Delta values save failure"},
      {{od::kDeltaIndex, IDC_DELTA_FIRST, 1, IDC_DELTA_SET_ALL, IDC_DELTA_SET_ALL_VALUE,
        "An error occurred attempting to write all input to same value"}},
      "Value given is invalid\nValid range is from 0 to 5000000",
      {{od::kDeltaModeIndex, IDC_DELTA_MODE}, {od::kAnalogInterruptIndex, IDC_ANALOG_INTERRUPT}},
  };
  addSetAllControls(spec);
  return spec;
}

const ChannelDialogSpec& windowLimits() {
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
  const auto node = nodeIdSilent(kShortNodeFieldChars);
  if (!node || m_owner == nullptr) {
    return;
  }
  const ChannelValueSet& values = m_channels.sets[set];
  const std::string text = fieldText(values.setAllField, kValueFieldChars);
  if (text.empty()) {
    return;
  }
  const ValuesDialogSpec& spec = valuesSpec();
  const std::int64_t number = readFieldNumber(text);
  if (number < spec.writeMin || number > spec.writeMax) {
    box(m_channels.rangeMessage, "Invalid Value");
    return;
  }
  unsigned char data[4];
  velnor::canopen::putU32(data, static_cast<std::uint32_t>(number));
  if (!m_owner->boardPort().sdoDownload(*node, values.index, od::kAllChannels, data, 4,
                                        SdoWait::Wait, spec.writeSize)) {
    box(values.setAllFailure, "Error");
    return;
  }
  for (int ch = 0; ch < kChannels; ++ch) {
    setCached(set, static_cast<int>(number), ch);
  }
}

LRESULT CWindowLimitsDlg::onSetAllUpper(WORD, WORD, HWND, BOOL&) {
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
  const FlagsJob job{*node, this, &m_owner->boardPort()};
  startWorker([job] { readFlagsWorker(job); });
}

void CChannelValuesDlg::readFlagsWorker(FlagsJob job) {
  for (const auto& [index, boxId] : job.dialog->m_channels.flags) {
    int size = 0;
    unsigned char reply[8] = {};
    UINT state = BST_INDETERMINATE;
    if (job.port->sdoUpload(job.nodeId, index, 0, &size, reply)) {
      state = reply[4] != 0 ? BST_CHECKED : BST_UNCHECKED;
    }
    job.dialog->setCheck(boxId, state);
  }
}
