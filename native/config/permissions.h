// Which named commands the page may call, from which window and from which page. Built
// once with the application configuration and read-only afterwards (no lock needed).
//
// The channel asks `CommandRules::allows` for every call before the command router sees
// it; every command body also runs its own window guard, so a call must pass both.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tellora::config {

// The program's own commands, exactly those of the command router.
inline constexpr std::array<std::string_view, 45> kAppCommands = {
    "ask_help",
    "bind_document",
    "block_workspace",
    "blogger_cancel_connect",
    "blogger_connect",
    "blogger_disconnect",
    "blogger_list_blogs",
    "blogger_open_post",
    "blogger_status",
    "blogger_submit",
    "cancel_ai",
    "cancel_corvellan_sign_in",
    "cancel_help",
    "cancel_reference",
    "check_for_updates",
    "close_failed",
    "close_ready",
    "generate",
    "get_settings",
    "get_update_state",
    "list_models",
    "load_workspace",
    "lookup_reference",
    "news_articles",
    "news_categories",
    "news_open_source",
    "open_document",
    "open_kredo_pricing",
    "open_reference",
    "open_reference_license",
    "output_print_document",
    "poll_corvellan_sign_in",
    "print_supported",
    "remove_connection",
    "request_update_install",
    "save_connection",
    "save_document",
    "save_docx",
    "save_instagram_image",
    "save_profile",
    "set_automatic_updates",
    "sign_in_corvellan_with_password",
    "sign_out_corvellan",
    "start_corvellan_sign_in",
    "store_workspace",
};

// The shell's own event subscription commands, the only shell commands the page may use.
inline constexpr std::string_view kListenCommand = "plugin:event|listen";
inline constexpr std::string_view kUnlistenCommand = "plugin:event|unlisten";

struct Permission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
};

struct PermissionManifest {
  std::string name;
  std::map<std::string, Permission> permissions;  // by identifier
};

// One grant of a command: to the program's own local page, in windows with these labels.
struct CommandGrant {
  bool local = true;
  std::vector<std::string> windows;  // exact labels; the program uses no wildcards
  std::vector<std::string> webviews;
};

struct CommandRules {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  bool covers_app_commands = true;

  // True when a call of `command` from the window labelled `window_label`, showing the
  // program's own page (`local_page`) or not, is allowed.
  bool allows(std::string_view command, std::string_view window_label, bool local_page) const;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  bool local = true;
  std::vector<std::string> permissions;  // "<manifest>:<permission>" or a bare app permission
};

struct PermissionData {
  PermissionManifest app_manifest;  // "__app-acl__": an allow- and a deny- permission a command
  Capability capability;            // "main-native-io"
  CommandRules rules;               // resolved from the capability
};

PermissionData build_permissions();

}  // namespace tellora::config
