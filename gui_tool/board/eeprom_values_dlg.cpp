#include "gui_tool/board/eeprom_values_dlg.h"

#include "canopen/daxo_objects.h"

using namespace trellan;
namespace od = velnor::daxo_od;

namespace {

constexpr ValueWidth kFlag = ValueWidth::Flag;
constexpr ValueWidth kByte = ValueWidth::Byte;
constexpr ValueWidth kWord = ValueWidth::Word;

ValueRow row(std::uint16_t index, std::uint8_t sub, int control, ValueWidth width,
             bool readOnly = false) {
  return {index, sub, control, width, decodeBySize, readOnly};
}

const ValuesDialogSpec& eepromSpec() {
  static const ValuesDialogSpec spec{
      {row(0x1800, 2, IDC_TPDO1_TYPE, kByte),
       row(0x1800, 5, IDC_TPDO1_TIMER, kWord),
       row(0x1801, 2, IDC_TPDO2_TYPE, kByte),
       row(0x1801, 5, IDC_TPDO2_TIMER, kWord),
       row(0x1802, 2, IDC_TPDO3_TYPE, kByte),
       row(0x1802, 5, IDC_TPDO3_TIMER, kWord),
       row(0x100D, 0, IDC_LIFETIME_FACTOR, kByte),
       row(0x1017, 0, IDC_HEARTBEAT_TIME, kWord),
       row(0x2120, 0, IDC_ADC_RESET_ALWAYS, kFlag),
       row(0x2200, 0, IDC_DEBOUNCE_TIMER, kByte),
       row(0x2300, 0, IDC_OUTPUT_INIT_HIGH, kFlag),
       row(0x2500, 2, IDC_DAC_TYPE, kFlag),
       row(0x3200, 1, IDC_NO_REMOTE_FRAMES, kFlag),
       row(0x3200, 2, IDC_AUTO_START, kByte),
       row(0x3200, 3, IDC_BUS_OFF_RETRIES, kByte),
       row(0x6005, 0, IDC_DIGITAL_INTERRUPT, kFlag),
       row(0x6006, 1, IDC_INTERRUPT_MASK_LOW, kByte),
       row(0x6006, 2, IDC_INTERRUPT_MASK_HIGH, kByte),
       row(0x6208, 2, IDC_FILTER_MASK_HIGH, kByte),
       row(od::kAdcIndex, od::kAdcOptoDelaySub, IDC_ADC_OPTO_DELAY, kByte),
       row(0x2500, 1, IDC_DAC_CHANNELS, kByte, true),
       row(0x2500, 3, IDC_DAC_OPTO_DELAY, kByte)},
      UNKNOWN_VALUE,
      std::numeric_limits<int>::min(),
      std::numeric_limits<int>::max(),
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::int64_t>::max(),
      SdoSize::NotIndicated,
      true,
      IDC_EEPROM_READ,
      IDC_EEPROM_WRITE,
      {IDC_EEPROM_SAVE, IDC_REFRESH_FIELDS, IDC_CLEAR_FIELDS, kNodeField},
      "This will replace the values of all changed fields\nDo you wish to continue?",
      "All  values have been successfully read from the DAXO",
      "All values have successfully been written to the DAXO",
      od::kGroupAll,
      "This will save ALL parameters currently set in the DAXO to the EEPROM\n(including "
      "deltas, window limits and ADC configuration)\nDo you wish to continue?",
      "Configuration saved successfully",
      "Configuration save failure"};
  return spec;
}

}  // namespace

CEepromValuesDlg::CEepromValuesDlg(IBoardDialogOwner* owner) : CValuesDialog(owner, eepromSpec()) {}
