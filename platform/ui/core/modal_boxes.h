// Internal to velnor_ui: the box helpers the automation interface uses.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/core/ui_model.h"

namespace velnor::ui::detail {

std::vector<int> boxButtons(UINT type);
int boxDefaultButton(UINT type);
bool boxTakes(UINT type, int button);
// Any thread. Ends the open box or file dialog with the answer.
bool answerOpenBox(int id, int button, std::string* error);
bool answerOpenFileDialog(int id, const FileAnswer& answer, std::string* error);
// Any thread. A key in the open box, as its own dialog navigation takes it:
// Tab, Shift+Tab and the arrows move the focus between its buttons, Enter
// and Space press the focused one, Esc answers Cancel (OK in a box whose
// only button it is). Other keys do nothing.
bool boxKey(int id, UINT virtual_key, bool shift, std::string* error);

}  // namespace velnor::ui::detail
