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

// SDO Client (108) and Write PDO (117).
constexpr int IDC_NODE_ID = 1020;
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

// Calibration constants (111): the box that ticks every range box.
constexpr int IDC_CALIBRATION_ALL = 1054;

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
