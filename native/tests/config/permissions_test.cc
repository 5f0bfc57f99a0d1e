/*
 * Builds the permission data and asks its rules about combinations of command, window label and
 * page. The expected answer is yes for the listed commands in "main" with the last argument true,
 * and no for everything else tried here.
 */
#include "config/permissions.h"

#include <gtest/gtest.h>

namespace tellora::config {
namespace {

TEST(Permissions, GrantsExactlyTheProgramsCommandsToMainOnItsOwnPage) {
  PermissionData data = build_permissions();
  EXPECT_EQ(data.app_manifest.name, "__app-acl__");
  EXPECT_EQ(data.app_manifest.permissions.size(), 90u);
  EXPECT_TRUE(data.app_manifest.permissions.contains("deny-save-document"));
  EXPECT_EQ(data.rules.allowed.size(), 47u);
  EXPECT_TRUE(data.rules.denied.empty());
  for (auto command : kAppCommands) {
    EXPECT_TRUE(data.rules.allows(command, "main", true)) << command;
    EXPECT_FALSE(data.rules.allows(command, "main", false)) << command;
    EXPECT_FALSE(data.rules.allows(command, "print", true)) << command;
    // "mainx" begins with the granted label, so a rule that compared just the prefix would let it
    // through.
    EXPECT_FALSE(data.rules.allows(command, "mainx", true)) << command;
  }
  EXPECT_TRUE(data.rules.allows(kListenCommand, "main", true));
  EXPECT_TRUE(data.rules.allows(kUnlistenCommand, "main", true));
}

TEST(Permissions, RefusesEverythingElse) {
  PermissionData data = build_permissions();
  // Some names are near misses: a letter short, a letter long, empty or in capitals. They pass
  // just if names are compared whole and with their case.
  for (auto command : {"plugin:event|emit", "plugin:window|close", "plugin:dialog|open",
                       "plugin:updater|check", "generat", "generatee", "", "GENERATE"}) {
    EXPECT_FALSE(data.rules.allows(command, "main", true)) << command;
  }
}

TEST(Permissions, CommandNamesHaveTheRoutersLengths) {
  // Taken together, the checks leave the lengths 8, 9, 11 to 18, 20 to 24 and 31. A new command
  // whose name has another length fails here.
  for (auto command : kAppCommands) {
    EXPECT_GE(command.size(), 8u);
    EXPECT_LE(command.size(), 31u);
    EXPECT_NE(command.size(), 10u);
    EXPECT_NE(command.size(), 19u);
    EXPECT_FALSE(command.size() >= 25 && command.size() <= 30) << command;
  }
}

}  // namespace
}  // namespace tellora::config
