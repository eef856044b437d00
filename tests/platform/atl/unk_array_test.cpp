// CComDynamicUnkArray: slot growth 4, 8, 16 with empty new slots, cookies as
// slot + 1, and removal that never shrinks.
#include "platform/atl/atl_unk_array.h"

#include <gtest/gtest.h>

namespace {

// Any distinct non-null pointers do: the array never calls them.
IUnknown* Fake(int i) {
  return reinterpret_cast<IUnknown*>(static_cast<std::uintptr_t>(0x1000 + 16 * i));
}

TEST(UnkArrayTest, Add_GrowsByDoublingWithEmptyNewSlots) {
  CComDynamicUnkArray array;
  EXPECT_EQ(array.GetSize(), 0);
  EXPECT_EQ(array.begin(), array.end());
  const int expected_size[] = {4, 4, 4, 4, 8, 8, 8, 8, 16};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(array.Add(Fake(i)), static_cast<DWORD>(i + 1));
    EXPECT_EQ(array.GetSize(), expected_size[i]);
  }
  for (int i = 9; i < 16; ++i)
    EXPECT_EQ(array.GetAt(i), nullptr);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(array.GetAt(i), Fake(i));
  EXPECT_EQ(array.end() - array.begin(), 16);
}

TEST(UnkArrayTest, Remove_EmptiesTheSlotForReuse) {
  CComDynamicUnkArray array;
  for (int i = 0; i < 3; ++i)
    array.Add(Fake(i));
  EXPECT_TRUE(array.Remove(2));
  EXPECT_EQ(array.GetAt(1), nullptr);
  EXPECT_EQ(array.GetUnknown(2), nullptr);
  EXPECT_EQ(array.GetSize(), 4);  // slots are never removed

  struct Case {
    DWORD cookie;
    const char* why;
  } refused[] = {{0, "cookie 0"},
                 {2, "already empty"},
                 {4, "empty slot"},
                 {5, "beyond the array"},
                 {0xFFFFFFFFu, "far beyond"}};
  for (const Case& c : refused)
    EXPECT_FALSE(array.Remove(c.cookie)) << c.why;

  EXPECT_EQ(array.Add(Fake(7)), 2u);  // the first empty slot
  EXPECT_EQ(array.GetUnknown(2), Fake(7));
  EXPECT_EQ(array.Add(nullptr), 0u);
  EXPECT_EQ(array.GetAt(-1), nullptr);
  EXPECT_EQ(array.GetAt(4), nullptr);
}

}  // namespace
