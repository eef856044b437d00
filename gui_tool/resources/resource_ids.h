// Resource numbers of the GUI tool: dialog, menu, accelerator and icon
// templates, control ids and menu commands. The templates themselves are
// data in this folder (registerTrellanResources).
#pragma once

namespace trellan {

// Templates.
constexpr int IDD_INTERFACE_SELECT = 101;
constexpr int IDI_TRELLAN = 103;  // icon group
constexpr int IDR_ACCELERATORS = 104;
constexpr int IDD_PORT = 105;
constexpr int IDR_PORT_MENU = 106;
constexpr int IDD_CONFIGURATION = 107;
constexpr int IDD_SDO_CLIENT = 108;
constexpr int IDD_SAVE_TO_FILE = 109;
constexpr int IDD_SYNC_INTERVAL = 110;
constexpr int IDD_CALIBRATION = 111;
constexpr int IDD_DELTA_VALUES = 112;
constexpr int IDD_WINDOW_LIMITS = 113;
constexpr int IDD_PASSWORD = 114;
constexpr int IDD_EEPROM_VALUES = 115;
constexpr int IDD_ABOUT = 116;
constexpr int IDD_WRITE_PDO = 117;

// Buttons shared by many dialogs.
constexpr int IDC_CLOSE = 8;

// Interface selection (101).
constexpr int IDC_CARD_LIST = 1004;
constexpr int IDC_PORT_LIST = 1005;
constexpr int IDC_OPEN_PORT = 1006;
constexpr int IDC_PORT_LABEL = 1007;

// Port window (105).
constexpr int IDC_MESSAGE_LIST = 1008;
constexpr int IDC_DISPLAY_FORMAT = 1010;
constexpr int IDC_NODE_LIST = 1012;
constexpr int IDC_NODE_COUNT = 1356;

// The node id field of the SDO Client, Write PDO and the board dialogs.
constexpr int IDC_NODE_ID = 1020;

// SDO Client (108) and Write PDO (117).
constexpr int IDC_OD_INDEX = 1021;
constexpr int IDC_OD_SUBINDEX = 1022;
constexpr int IDC_READ = 1024;
constexpr int IDC_WRITE = 1025;
constexpr int IDC_DATA0 = 1026;
constexpr int IDC_DATA1 = 1027;
constexpr int IDC_DATA2 = 1028;
constexpr int IDC_DATA3 = 1029;
constexpr int IDC_SIZE_8 = 1030;
constexpr int IDC_SIZE_16 = 1031;
constexpr int IDC_SIZE_32 = 1032;
constexpr int IDC_SIGNED = 1036;
constexpr int IDC_UNSIGNED = 1037;
constexpr int IDC_PDO_DATA4 = 1033;
constexpr int IDC_PDO_DATA5 = 1034;
constexpr int IDC_PDO_DATA6 = 1035;
constexpr int IDC_PDO_DATA7 = 1036;
constexpr int IDC_PDO_APPLY = 1358;
constexpr int IDC_COB_ID = 1359;
constexpr int IDC_COB_ID_LABEL = 1360;
constexpr int IDC_BYTE_LABEL0 = 1367;  // labels "0" to "7": 1367 to 1374
constexpr int IDC_DLC = 1375;
constexpr int IDC_PDO1_TX = 1377;
constexpr int IDC_PDO2_TX = 1378;
constexpr int IDC_PDO3_TX = 1379;
constexpr int IDC_PDO1_RX = 1380;
constexpr int IDC_PDO2_RX = 1381;
constexpr int IDC_USER_DEFINED = 1382;

// Save data to file setup (109) and Set Time Interval for SYNC (110).
constexpr int IDC_LOG_FILE_NAME = 1031;
constexpr int IDC_BROWSE = 1032;
constexpr int IDC_SAVE_TO_FILE = 1033;
constexpr int IDC_APPLY = 1034;
constexpr int IDC_SYNC_SECONDS = 1035;

// Password (114) and About (116).
constexpr int IDC_PASSWORD = 1326;
constexpr int IDC_VERSION = 1354;
constexpr int IDC_BUILD = 1355;

// DAXO Configuration (107).
constexpr int IDC_CONFIG_READ = 9;
constexpr int IDC_CONFIG_WRITE = 10;
constexpr int IDC_ADC_RATE = 1014;
constexpr int IDC_ADC_RANGE = 1015;
constexpr int IDC_ADC_CHANNELS = 1016;
constexpr int IDC_ADC_MODE = 1017;
constexpr int IDC_SERIAL_NUMBER = 1018;
constexpr int IDC_FIRMWARE_VERSION = 1019;
constexpr int IDC_INVALIDATE = 1021;
constexpr int IDC_CONFIG_SAVE = 1022;
constexpr int IDC_GROUP_ALL = 1023;  // the parameter-group radios, 1023 to 1027
constexpr int IDC_GROUP_COMMUNICATION = 1024;
constexpr int IDC_GROUP_APPLICATION = 1025;
constexpr int IDC_GROUP_DELTAS = 1026;
constexpr int IDC_GROUP_LIMITS = 1027;
constexpr int IDC_NODE_ID_HEX = 1378;

// Calibration constants (111) and its menu: the box that ticks every range
// box, a box per range column (left to right 25mV, 55mV, 100mV, 1V, 2.5V,
// 5V; they ascend) and the grid of constants #1 to #4 by column.
constexpr int IDC_CALIBRATION_ALL = 1054;
constexpr int IDC_CALIBRATION_READ = 1038;
constexpr int IDC_CALIBRATION_WRITE = 1039;
constexpr int IDC_CALIBRATION_ERASE = 1053;
inline constexpr int IDC_RANGE_BOXES[6] = {1040, 1041, 1042, 1043, 1044, 1045};
inline constexpr int IDC_CALIBRATION_FIELDS[4][6] = {{1052, 1056, 1057, 1058, 1059, 1060},
                                                     {1061, 1062, 1063, 1064, 1065, 1066},
                                                     {1067, 1068, 1069, 1070, 1071, 1072},
                                                     {1073, 1074, 1075, 1076, 1077, 1078}};
constexpr int IDR_CALIBRATION_MENU = 117;
constexpr int ID_CALIBRATION_SAVE_AS = 40054;
constexpr int ID_CALIBRATION_OPEN = 40055;

// The value dialogs: Delta Values (112), Window Limits (113), EEPROM (115).
constexpr int IDC_CLEAR_FIELDS = 1126;
constexpr int IDC_REFRESH_FIELDS = 1127;
constexpr int IDC_ANALOG_INTERRUPT = 1125;  // 112 and 113

// Delta Values (112): channel ch's field is IDC_DELTA_FIRST + ch.
constexpr int IDC_DELTA_FIRST = 1056;
constexpr int IDC_DELTA_SET_ALL_VALUE = 1120;
constexpr int IDC_DELTA_SET_ALL = 1121;
constexpr int IDC_DELTA_MODE = 1124;
constexpr int IDC_DELTA_SAVE = 1128;
constexpr int IDC_DELTA_WRITE = 1348;
constexpr int IDC_DELTA_READ = 1349;

// Window Upper and Lower Limit Values (113): channel ch's fields are
// IDC_UPPER_FIRST + 2 * ch and IDC_LOWER_FIRST + 2 * ch.
constexpr int IDC_SET_ALL_LOWER_VALUE = 1192;
constexpr int IDC_SET_ALL_LOWER = 1193;
constexpr int IDC_UPPER_FIRST = 1194;
constexpr int IDC_LOWER_FIRST = 1195;
constexpr int IDC_EXCEED_READ = 1128;
constexpr int IDC_EXCEED_WRITE = 1129;
constexpr int IDC_EXCEED_COUNTER = 1322;
constexpr int IDC_SET_ALL_UPPER = 1323;
constexpr int IDC_SET_ALL_UPPER_VALUE = 1324;
constexpr int IDC_WINDOW_MODE = 1325;
constexpr int IDC_LIMITS_READ = 1350;
constexpr int IDC_LIMITS_WRITE = 1351;
constexpr int IDC_LIMITS_SAVE = 1352;

// Values held in EEPROM (115).
constexpr int IDC_EEPROM_READ = 1122;
constexpr int IDC_EEPROM_WRITE = 1123;
constexpr int IDC_EEPROM_SAVE = 1124;
constexpr int IDC_TPDO1_TYPE = 1327;
constexpr int IDC_TPDO2_TYPE = 1328;
constexpr int IDC_TPDO3_TYPE = 1329;
constexpr int IDC_TPDO1_TIMER = 1330;
constexpr int IDC_TPDO2_TIMER = 1331;
constexpr int IDC_TPDO3_TIMER = 1332;
constexpr int IDC_ADC_RESET_ALWAYS = 1333;
constexpr int IDC_NO_REMOTE_FRAMES = 1334;
constexpr int IDC_DIGITAL_INTERRUPT = 1335;
constexpr int IDC_DEBOUNCE_TIMER = 1337;
constexpr int IDC_FILTER_MASK_HIGH = 1338;
constexpr int IDC_INTERRUPT_MASK_LOW = 1339;
constexpr int IDC_INTERRUPT_MASK_HIGH = 1340;
constexpr int IDC_BUS_OFF_RETRIES = 1342;
constexpr int IDC_AUTO_START = 1343;
constexpr int IDC_LIFETIME_FACTOR = 1344;
constexpr int IDC_HEARTBEAT_TIME = 1345;
constexpr int IDC_OUTPUT_INIT_HIGH = 1346;
constexpr int IDC_DAC_TYPE = 1347;
constexpr int IDC_DAC_CHANNELS = 1379;
constexpr int IDC_ADC_OPTO_DELAY = 1380;
constexpr int IDC_DAC_OPTO_DELAY = 1381;

// Accelerator commands (104).
constexpr int ID_EXPERT_HOTKEY = 40043;
constexpr int ID_ENTER_KEY = 40047;
constexpr int ID_TAB_KEY = 40048;

// Port window menu (106).
constexpr int ID_SCAN = 40003;
constexpr int ID_SEND_SYNC = 40004;
constexpr int ID_BUS_START = 40005;
constexpr int ID_BUS_STOP = 40006;
constexpr int ID_BUS_RESET = 40007;
constexpr int ID_CONFIGURE = 40008;
constexpr int ID_NODE_START = 40010;
constexpr int ID_NODE_STOP = 40011;
constexpr int ID_NODE_RESET = 40012;
constexpr int ID_NODE_PRE_OPERATIONAL = 40013;
constexpr int ID_NODE_RESET_COMMUNICATION = 40016;
constexpr int ID_NODEGUARD = 40017;
constexpr int ID_SHOW_INCOMING = 40020;
constexpr int ID_SHOW_OUTGOING = 40021;
constexpr int ID_INITIALISE = 40028;
constexpr int ID_CLOSE_PORT = 40029;
constexpr int ID_SDO_CLIENT = 40030;
constexpr int ID_SHOW_DATE = 40031;
constexpr int ID_CLEAR_MESSAGES = 40032;
constexpr int ID_SAVE_TO_FILE = 40033;
constexpr int ID_TIMED_SYNC_ACTIVE = 40035;
constexpr int ID_SET_SYNC_INTERVAL = 40036;
constexpr int ID_RTR_PDO2 = 40037;
constexpr int ID_RTR_PDO3 = 40039;
constexpr int ID_CALIBRATION = 40040;
constexpr int ID_DELTA_VALUES = 40041;
constexpr int ID_WINDOW_VALUES = 40042;
constexpr int ID_EEPROM_VALUES = 40044;
constexpr int ID_ABOUT = 40045;
constexpr int ID_WRITE_PDO = 40046;
constexpr int ID_BITRATE_50K = 40049;
constexpr int ID_BITRATE_125K = 40050;
constexpr int ID_BITRATE_250K = 40051;
constexpr int ID_BITRATE_500K = 40052;

}  // namespace trellan
