// The script interpreter: start-up, exit and program scripts, the pre-scan that reads the
// install options out of a program's script, and the file, shortcut and registry routines
// scripts share with the installation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "script/context.h"

namespace qm::script {

// Splits a script into its lines at CR and LF, trims blanks and control characters at both
// ends and leaves out empty lines.
std::vector<std::string> ScriptLines(std::string_view script);

// The value of an argument: after the first occurrence of `keyword` (lower case, colon
// included) in the line, exactly one character is skipped, and the value is the text between
// the next two double quotes, case kept. Empty when the keyword or a quote is missing.
std::string GetScriptArgument(std::string_view keyword, std::string_view line);

// Runs every line of a script. Failing lines are skipped silently; a PlatformError (the
// clipboard or the shell link object unavailable) ends the script and is passed on. The
// current directory is set back to the program folder in every case.
void RunScript(ScriptContext& ctx, std::string_view script);

// Reads the install options of a program's script into ctx.state; runs nothing. The caller
// resets the options first (ScriptState::ResetOptions).
void CheckScript(ScriptState& state, std::string_view script);

// What the interpreter makes of one script line, for checking a script without running it.
struct ScriptLineInfo {
  bool known = false;  // the line begins with a command RunScript or CheckScript reads
  // The values of the line's arguments that RunScript passes through ConvertPath.
  std::vector<std::string> paths;
};
ScriptLineInfo DescribeScriptLine(std::string_view line);

// Writes a string value. The key path starts with its root ("hklm\", "HKEY_LOCAL_MACHINE\" and
// the like; none means HKEY_CURRENT_USER); the key and its parents are created as needed.
bool WriteRegistryString(platform::Registry& registry, const std::string& keyPath,
                         const std::string& name, const std::string& value);

// Saves a shell link to `target` as `linkPath` + ".lnk", records it for the uninstaller and
// sets ShortcutMessage. Throws PlatformError when no shell link object can be had.
void CreatePhysicalShortcut(ScriptContext& ctx, const std::string& linkPath,
                            const std::string& target);

// Creates every missing level of an absolute directory path; false at the first level that
// cannot be created (a path starting with "\" fails at once).
bool MakeDir(platform::FileSystem& files, const std::string& path);

// Copies one file, replacing an existing destination.
bool FCopy(platform::FileSystem& files, const std::string& source, const std::string& destination);

}  // namespace qm::script
