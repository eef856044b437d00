velnor_add_test(board_logic_tests
  SOURCES calibration_file_test.cpp
  LIBS trellan_board_logic)

# The board dialogs in process: a GUI thread, the real port on the Pimbry
# server and the simulated board on a private bus.
velnor_add_test(board_dialog_tests
  SOURCES board_fixture.cpp configuration_dlg_test.cpp channel_values_dlg_test.cpp
          eeprom_calibration_dlg_test.cpp
  LIBS trellan_board_dialogs velnor_ui_test_fixture daxo_node velnor_vcan velnor_test_board
       velnor_test_process velnor_test_environment)
add_dependencies(board_dialog_tests regsvr pimbry)
target_compile_definitions(board_dialog_tests PRIVATE
  REGSVR_PATH="$<TARGET_FILE:regsvr>"
  PIMBRY_PATH="$<TARGET_FILE:pimbry>")

# The board dialogs in the real program, with the end-to-end fixture of the
# program's own tests.
velnor_add_test(board_e2e_tests
  SOURCES board_e2e_test.cpp
  LIBS trellan_e2e_fixture)
