// The check that a platform's status-to-text function names every status of
// a list: each text differs from the others and from the text it gives a
// status it does not know.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace velnor_test {

// textOf gives a status's text; unknownMark is part of the text of an
// unknown status. alsoCheck, when given, checks each text further.
template <typename Status>
void expectDistinctKnownTexts(
    const std::vector<Status>& statuses, const std::function<std::string(Status)>& textOf,
    const std::string& unknownMark,
    const std::function<void(Status, const std::string&)>& alsoCheck = {}) {
  std::set<std::string> seen;
  for (const Status s : statuses) {
    const std::string text = textOf(s);
    EXPECT_EQ(text.find(unknownMark), std::string::npos) << s;
    EXPECT_TRUE(seen.insert(text).second) << "duplicate text " << text;
    if (alsoCheck) {
      alsoCheck(s, text);
    }
  }
}

}  // namespace velnor_test
