// Registration of every template, and the program's icon.
#include "gui_tool/resources/resources.h"

#include <mutex>

#include "gui_tool/resources/board_templates.h"

namespace trellan {

void registerTrellanResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerShellTemplates();
    registerSmallDialogTemplates();
    registerBoardTemplates();
  });
}

// A blue plate with two bus lines and three nodes on them.
const IconPicture& trellanIcon() {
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
