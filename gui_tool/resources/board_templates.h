// The templates of the DAXO board dialogs: 107 configuration, 111
// calibration constants (with menu 117), 112 delta values, 113 window
// limits, 115 values in EEPROM. Registered once at start.
#pragma once

void registerBoardTemplates();
