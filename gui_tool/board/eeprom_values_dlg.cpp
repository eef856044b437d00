/*
 * Describes the EEPROM values dialog as one table of rows and hands it to CValuesDialog, which
 * does the reading, writing and saving. Each row names an object, a sub-index, the control that
 * shows it and the value's width, and decodes by size. The table is a function-local static built
 * on first use, so every dialog of this kind uses the same spec.
 */
#include "gui_tool/board/eeprom_values_dlg.h"

#include "canopen/daxo_objects.h"

using namespace trellan;
namespace od = velnor::daxo_od;

namespace {

constexpr ValueWidth kFlag = ValueWidth::Flag;
constexpr ValueWidth kByte = ValueWidth::Byte;
constexpr ValueWidth kWord = ValueWidth::Word;

// Rows built here decode with decodeBySize and leave every other row field at its default.
ValueRow row(std::uint16_t index, std::uint8_t sub, int control, ValueWidth width) {
  return {.index = index,
          .subIndex = sub,
          .controlId = control,
          .width = width,
          .decode = decodeBySize};
}

// Read and shown, never written.
ValueRow readOnlyRow(std::uint16_t index, std::uint8_t sub, int control, ValueWidth width) {
  // Starts from an ordinary row, so the only difference is readOnly.
  ValueRow shown = row(index, sub, control, width);
  shown.readOnly = true;
  return shown;
}

// The TPDO parameter objects are consecutive: TPDO 1 is od::kTpdoParameterIndex itself and TPDO 3
// is two above it.
std::uint16_t tpdoParameters(int pdo) {
  return static_cast<std::uint16_t>(od::kTpdoParameterIndex + pdo - 1);
}

const ValuesDialogSpec& eepromSpec() {
  // The DAC channel count is the only read-only row. The keep bounds span all of int and the write
  // bounds all of int64, so no 64-bit number lies outside the write range.
  static const ValuesDialogSpec spec{
      .rows = {row(tpdoParameters(1), od::kTpdoTypeSub, IDC_TPDO1_TYPE, kByte),
               row(tpdoParameters(1), od::kTpdoTimerSub, IDC_TPDO1_TIMER, kWord),
               row(tpdoParameters(2), od::kTpdoTypeSub, IDC_TPDO2_TYPE, kByte),
               row(tpdoParameters(2), od::kTpdoTimerSub, IDC_TPDO2_TIMER, kWord),
               row(tpdoParameters(3), od::kTpdoTypeSub, IDC_TPDO3_TYPE, kByte),
               row(tpdoParameters(3), od::kTpdoTimerSub, IDC_TPDO3_TIMER, kWord),
               row(od::kLifeTimeFactorIndex, 0, IDC_LIFETIME_FACTOR, kByte),
               row(od::kHeartbeatIndex, 0, IDC_HEARTBEAT_TIME, kWord),
               row(od::kAdcResetAlwaysIndex, 0, IDC_ADC_RESET_ALWAYS, kFlag),
               row(od::kDebounceIndex, 0, IDC_DEBOUNCE_TIMER, kByte),
               row(od::kOutputsHighIndex, 0, IDC_OUTPUT_INIT_HIGH, kFlag),
               row(od::kDacIndex, od::kDacTypeSub, IDC_DAC_TYPE, kFlag),
               row(od::kCanSettingsIndex, od::kNoRemoteFramesSub, IDC_NO_REMOTE_FRAMES, kFlag),
               row(od::kCanSettingsIndex, od::kAutoStartSub, IDC_AUTO_START, kByte),
               row(od::kCanSettingsIndex, od::kBusOffRetriesSub, IDC_BUS_OFF_RETRIES, kByte),
               row(od::kDigitalInterruptIndex, 0, IDC_DIGITAL_INTERRUPT, kFlag),
               row(od::kInterruptMaskIndex, od::kMaskLowSub, IDC_INTERRUPT_MASK_LOW, kByte),
               row(od::kInterruptMaskIndex, od::kMaskHighSub, IDC_INTERRUPT_MASK_HIGH, kByte),
               row(od::kFilterMaskIndex, od::kMaskHighSub, IDC_FILTER_MASK_HIGH, kByte),
               row(od::kAdcIndex, od::kAdcOptoDelaySub, IDC_ADC_OPTO_DELAY, kByte),
               readOnlyRow(od::kDacIndex, od::kDacChannelsSub, IDC_DAC_CHANNELS, kByte),
               row(od::kDacIndex, od::kDacOptoDelaySub, IDC_DAC_OPTO_DELAY, kByte)},
      .unknown = UNKNOWN_VALUE,
      .keepMin = std::numeric_limits<int>::min(),
      .keepMax = std::numeric_limits<int>::max(),
      .writeMin = std::numeric_limits<std::int64_t>::min(),
      .writeMax = std::numeric_limits<std::int64_t>::max(),
      .writeSize = SdoSize::NotIndicated,
      .nodeBoxes = true,
      .readButton = IDC_EEPROM_READ,
      .writeButton = IDC_EEPROM_WRITE,
      .busyControls = {IDC_EEPROM_SAVE, IDC_REFRESH_FIELDS, IDC_CLEAR_FIELDS, kNodeField},
      .writeQuestion =
          "This will replace the values of all changed fields\nDo you wish to continue?",
      .readDone = "All  values have been successfully read from the DAXO",
      .writeDone = "All values have successfully been written to the DAXO",
      .saveGroup = od::kGroupAll,
      .saveQuestion =
          "This will save ALL parameters currently set in the DAXO to the EEPROM\n(including "
          "deltas, window limits and ADC configuration)\nDo you wish to continue?",
      .saveDone = "Configuration saved successfully",
      .saveFailed = "Configuration save failure"};
  return spec;
}

}  // namespace

// Every EEPROM dialog is built from the one static spec that eepromSpec returns.
CEepromValuesDlg::CEepromValuesDlg(IBoardDialogOwner* owner) : CValuesDialog(owner, eepromSpec()) {}
