// Path variables: a text that begins with a variable in braces ({pf}, {destdir},
// {regkey=...} and the others) has the variable replaced by its value.
#pragma once

#include <string>

#include "script/context.h"

namespace qm::script {

struct ExpandedPath {
  std::string result;
  // The variable's own value, environment-expanded, without a trailing backslash and without
  // quotes; empty when no variable was expanded.
  std::string value;
};

// Expands the variable at the very start of `path` (one variable per text; case is free).
ExpandedPath ConvertPathPlusVar(const ScriptContext& ctx, const std::string& path);
// Whether `path` begins with a variable ConvertPathPlusVar knows ("{pf}", "{regkey=", ...), in
// any case.
bool StartsWithPathVariable(std::string_view path);
// ConvertPathPlusVar without the variable's value.
std::string ConvertPath(const ScriptContext& ctx, const std::string& path);
// Expands a value that begins with environment references between percent signs.
std::string ExpandLeadingEnvironment(platform::SystemInfo& system, const std::string& value);

// Registry roots as scripts and {regkey=...} write them. Returns the root and the length of the
// prefix that named it; without a recognised prefix, HKEY_CURRENT_USER and 0.
struct RootPrefix {
  platform::RegRoot root;
  size_t length;
};
RootPrefix ShortRootPrefix(std::string_view keyPath);  // "hklm\" and the like, any case
RootPrefix LongRootPrefix(std::string_view keyPath);   // "HKEY_LOCAL_MACHINE\" and the like

// File name parts, with "\" and ":" as separators: the directory up to and including the last
// separator, the name after it, and the path without the extension of its name.
std::string FileDirectory(std::string_view path);
std::string FileNameOf(std::string_view path);
std::string WithoutExtension(std::string_view path);

// Key of the per-user shell folders (Desktop, Programs, Startup).
inline constexpr const char* kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

}  // namespace qm::script
