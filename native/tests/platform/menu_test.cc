/*
 * Pins how accelerator strings become GTK's notation, with the key's letter in lower case, and
 * that malformed ones give an empty string instead of a partial translation.
 */
#include "platform/menu.h"

#include <gtest/gtest.h>

namespace tellora::platform {
namespace {

TEST(Menu, TranslatesAcceleratorsToGtk) {
  EXPECT_EQ(gtk_accelerator("CmdOrCtrl+N"), "<Primary>n");
  EXPECT_EQ(gtk_accelerator("CmdOrCtrl+Shift+S"), "<Primary><Shift>s");
  EXPECT_EQ(gtk_accelerator("CmdOrCtrl+Shift+E"), "<Primary><Shift>e");
  EXPECT_EQ(gtk_accelerator("Alt+F4"), "<Alt>F4");
  for (auto bad : {"", "CmdOrCtrl+", "+N", "N+CmdOrCtrl", "CmdOrCtrl++N"}) {
    EXPECT_EQ(gtk_accelerator(bad), "") << bad;
  }
}

}  // namespace
}  // namespace tellora::platform
