/*
 * Turns the command list into lookup tables and answers from them whether a call may run.
 * build_permissions first makes the manifest and the capability, then resolve follows the
 * capability's references to the permissions behind them and files a grant under each command
 * name. CommandRules::allows reads only those tables, so a command without a grant is refused.
 */
#include "config/permissions.h"

#include <algorithm>

namespace tellora::config {
namespace {

std::string kebab(std::string_view command) {
  std::string name(command);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

PermissionManifest app_manifest() {
  PermissionManifest manifest{"__app-acl__", {}};
  for (auto command : kAppCommands) {
    // Only the identifier is rewritten: "ask_help" gives "allow-ask-help" and "deny-ask-help", but
    // the command inside keeps its underscore, because calls are matched by that name.
    std::string allow = "allow-" + kebab(command);
    std::string deny = "deny-" + kebab(command);
    manifest.permissions.emplace(allow, Permission{allow, {std::string(command)}, {}});
    manifest.permissions.emplace(deny, Permission{deny, {}, {std::string(command)}});
  }
  return manifest;
}

Capability main_capability() {
  Capability capability{"main-native-io", {"main"}, true, {}};
  for (auto command : kAppCommands) capability.permissions.push_back("allow-" + kebab(command));
  capability.permissions.push_back("core:event:allow-listen");
  capability.permissions.push_back("core:event:allow-unlisten");
  return capability;
}

// The shell's event manifest grants only these two; nothing else of the shell is exposed.
const Permission* shell_permission(std::string_view reference) {
  // Static, so the returned pointers stay valid after the call.
  static const Permission listen{"allow-listen", {std::string(kListenCommand)}, {}};
  static const Permission unlisten{"allow-unlisten", {std::string(kUnlistenCommand)}, {}};
  if (reference == "core:event:allow-listen") return &listen;
  if (reference == "core:event:allow-unlisten") return &unlisten;
  return nullptr;
}

CommandRules resolve(const Capability& capability, const PermissionManifest& manifest) {
  CommandRules rules;
  CommandGrant grant{capability.local, capability.windows, {}};
  for (const auto& reference : capability.permissions) {
    const Permission* permission = shell_permission(reference);
    // Shell references are tried first because the app manifest does not hold them; a reference
    // found in neither makes at() throw std::out_of_range.
    if (!permission) permission = &manifest.permissions.at(reference);
    for (const auto& command : permission->allowed_commands)
      rules.allowed[command].push_back(grant);
    for (const auto& command : permission->denied_commands) rules.denied[command].push_back(grant);
  }
  return rules;
}

bool matches(const std::vector<CommandGrant>& grants, std::string_view label, bool local_page) {
  return std::any_of(grants.begin(), grants.end(), [&](const CommandGrant& grant) {
    // A page that is not local matches no grant, whatever its window label.
    return grant.local && local_page &&
           std::find(grant.windows.begin(), grant.windows.end(), label) != grant.windows.end();
  });
}

}  // namespace

bool CommandRules::allows(std::string_view command, std::string_view window_label,
                          bool local_page) const {
  auto allow = allowed.find(command);
  if (allow == allowed.end() || !matches(allow->second, window_label, local_page)) return false;
  auto deny = denied.find(command);
  // A matching denial overrides the allowance. The main capability lists only allow- permissions,
  // so its denied table is empty and this step passes.
  return deny == denied.end() || !matches(deny->second, window_label, local_page);
}

PermissionData build_permissions() {
  PermissionData data{app_manifest(), main_capability(), {}};
  data.rules = resolve(data.capability, data.app_manifest);
  return data;
}

}  // namespace tellora::config
