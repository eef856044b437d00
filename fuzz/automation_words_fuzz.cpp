// libFuzzer target for the UI automation protocol's request-line splitter.
// Any line either splits into words or is refused for an unterminated quote;
// the words, each quoted and joined by blanks, split back into the same
// words. Only the pure splitting and quoting run here: no GUI thread is
// started and no request is executed.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ui/automation/automation_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velnor::ui::automation::quote;
  using velnor::ui::automation::splitWords;
  const std::string line(reinterpret_cast<const char*>(data), size);
  const auto words = splitWords(line);
  if (!words) {
    if (line.find('"') == std::string::npos)
      std::abort();
    return 0;
  }
  std::string again;
  for (const std::string& word : *words)
    again += (again.empty() ? "" : " ") + quote(word);
  const auto split_again = splitWords(again);
  if (!split_again || *split_again != *words)
    std::abort();
  return 0;
}
