// The GUI tool's resources as data: dialog templates, the port window's menu,
// the accelerator table, the program's icon and its version text. The
// program registers them once at start, before it creates any window.
#pragma once

#include <string>
#include <vector>

namespace trellan {

// The version as four numbers: major, minor, build and one not shown.
inline constexpr const char kVersionText[] = "1, 7, 13, 147";

// Registers every template of the tool with the user-interface layer.
// Idempotent; any thread, but before the first window.
void registerTrellanResources();

// Parts of registerTrellanResources, one per template file (the board
// dialogs' templates are registerBoardTemplates).
void registerShellTemplates();        // 101, 104, 105, 106
void registerSmallDialogTemplates();  // 108, 109, 110, 114, 116, 117

// Icon group 103 as a 32 x 32 picture: one text row per pixel row, one
// character per pixel, with its palette ('.' transparent).
struct IconPicture {
  std::vector<std::string> rows;
  std::vector<std::pair<char, unsigned>> palette;  // character, 0xRRGGBB
};
const IconPicture& trellanIcon();

}  // namespace trellan
