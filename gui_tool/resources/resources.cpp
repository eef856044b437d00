// Registration of every template, and the program's icon.
#include "gui_tool/resources/resources.h"

#include <cstdint>
#include <mutex>

#include "gui_tool/resources/board_templates.h"
#include "gui_tool/resources/resource_ids.h"
#include "platform/ui/templates.h"

namespace trellan {
namespace {

// Icon group 103 as the pixels the user interface draws: the window icon
// and the About box's picture.
void registerProgramIcon() {
  // Reads the shared picture from trellanIcon, the same data that function returns to any other
  // caller.
  const IconPicture& picture = trellanIcon();
  velnor::ui::IconResource icon;
  // Height is the row count and width is the length of the first row; with no rows both are 0, and
  // rows[0] is never read.
  icon.height = static_cast<int>(picture.rows.size());
  icon.width = icon.height > 0 ? static_cast<int>(picture.rows[0].size()) : 0;
  for (const std::string& row : picture.rows) {
    for (char pixel : row) {
      std::uint32_t argb = 0;  // '.' and unknown characters: transparent
      // The palette is searched linearly with no early exit, so if a character appeared twice the
      // later entry would win; the four keys here are distinct.
      for (const auto& [key, rgb] : picture.palette) {
        if (key == pixel) {
          // Sets full alpha on the palette colour: 'w' (0xffffff) becomes 0xFFFFFFFF, while an
          // unmatched pixel keeps 0, which is fully transparent.
          argb = 0xFF000000u | rgb;
        }
      }
      // Pixels go in row by row, top to bottom and left to right, so pixel (r, c) sits at index r
      // * width + c.
      icon.argb.push_back(argb);
    }
  }
  velnor::ui::registerIconResource(IDI_TRELLAN, std::move(icon));
}

}  // namespace

void registerTrellanResources() {
  // std::call_once runs the lambda to completion at most once; concurrent callers wait until it
  // finishes, and if it throws, a later call runs it again.
  static std::once_flag once;
  std::call_once(once, [] {
    registerShellTemplates();
    registerSmallDialogTemplates();
    registerBoardTemplates();
    registerProgramIcon();
  });
}

// A blue plate with two bus lines and three nodes on them.
const IconPicture& trellanIcon() {
  // A function-local static, built on the first call (thread-safe since C++11) and alive until
  // exit, so the returned reference stays valid.
  static const IconPicture icon{
      {
          "................................", "...BBBBBBBBBBBBBBBBBBBBBBBBBB...",
          "..bbbbbbbbbbbbbbbbbbbbbbbbbbbb..", ".BbBBBBBBBBBBBBBBBBBBBBBBBBBBbB.",
          ".BbBBBBBBBBBBBBBBBBBBBBBBBBBBbB.", ".BbBBBByyyyyBByyyyyBByyyyyBBBbB.",
          ".BbBBBByyyyyBByyyyyBByyyyyBBBbB.", ".BbBBBByyyyyBByyyyyBByyyyyBBBbB.",
          ".BbBBBByyyyyBByyyyyBByyyyyBBBbB.", ".BbBBBBBBBBBBBBBBBBBBBBBBBBBBbB.",
          ".BbBBBBBBBBBBBBBBBBBBBBBBBBBBbB.", ".BbBBBwwwwwwwwwwwwwwwwwwwwBBBbB.",
          ".BbBBBBBBwBBBBBBwBBBBBBwBBBBBbB.", ".BbBBBBBBwBBBBBBwBBBBBBwBBBBBbB.",
          ".BbBBBBBBwBBBBBBwBBBBBBwBBBBBbB.", ".BbBBBBBBwBBBBBBwBBBBBBwBBBBBbB.",
          ".BbBBBBBBwBBBBBBwBBBBBBwBBBBBbB.", ".BbBBBBBBwBBBBBBwBBBBBBwBBBBBbB.",
          ".BbBBBBBBwBBBBBBwBBBBBBwBBBBBbB.", ".BbBBBBBBwBBBBBBwBBBBBBwBBBBBbB.",
          ".BbBBBwwwwwwwwwwwwwwwwwwwwBBBbB.", ".BbBBBBBBBBBBBBBBBBBBBBBBBBBBbB.",
          ".BbBBBBBBBBBBBBBBBBBBBBBBBBBBbB.", ".BbBBBByyyyyBByyyyyBByyyyyBBBbB.",
          ".BbBBBByyyyyBByyyyyBByyyyyBBBbB.", ".BbBBBByyyyyBByyyyyBByyyyyBBBbB.",
          ".BbBBBByyyyyBByyyyyBByyyyyBBBbB.", ".BbBBBBBBBBBBBBBBBBBBBBBBBBBBbB.",
          ".BbBBBBBBBBBBBBBBBBBBBBBBBBBBbB.", "..bbbbbbbbbbbbbbbbbbbbbbbbbbbb..",
          "...BBBBBBBBBBBBBBBBBBBBBBBBBB...", "................................",
      },
      {{'b', 0x1f3f7f}, {'B', 0x2f6fbf}, {'w', 0xffffff}, {'y', 0xf2c230}},
  };
  return icon;
}

}  // namespace trellan
