// The catalogue loader: turns the catalogue's lines into entries, tree nodes, settings,
// interface texts and the texts start-up puts on the main window.
#pragma once

#include <string>
#include <string_view>

#include "catalogue/line_reader.h"
#include "catalogue/model.h"

namespace qm::catalogue {

// Told what the loader does with each line as it happens, for checking a catalogue without a
// reader of its own (qmtool lint). Line numbers count the reader's lines from 1. Every method
// does nothing unless overridden.
class LoadListener {
 public:
  // Constructs that span lines. Blocks carry their key (DESCR, NOTE, SCRIPT, STARTUPSCRIPT,
  // EXITSCRIPT, CATEGORY_DESCR).
  enum class Construct {
    Program,
    Block,
    ScreenshotList,
    IconSection,
    LanguageSection,
    ButtonHints
  };
  enum class End { Closed, EndOfFile, LineLimit };
  // Values the loader takes, each reported with the line it stands on (a block: its first line)
  // and the entry it goes to (-1 for catalogue-wide values). Icon indexes are reported as
  // written, once they have been read as a number.
  enum class Field {
    Size,
    DiscNo,
    ArchivePassword,
    InstallPath,
    ProgramFile,
    MoreFile,
    Script,
    StartupScript,
    ExitScript,
    Screenshot,    // a FILENAME line of a screenshot list
    Picture,       // PICTURE: the entry's screenshot list becomes this one file
    NodeIcon,      // ICON inside a program element: the icon of the program's node
    IconIndex,     // ICON after a category
    ExpandedIcon,  // ICONEX
    IconFile,      // a NAME line of an ICONS section
    ResourceFile,
    ResourcePassword,
    ArchiveDir,
    MoreDir,
    InterfaceText,  // a key line of the language section (EXIT included)
  };
  // Why a line that begins like a rule changes nothing.
  enum class Ignored {
    NoRule,        // no rule takes the line where it stands
    NoEntry,       // the rule applies to the most recent entry, and there is none yet
    NoNode,        // ICON in a program element before its NAME line
    NotANumber,    // ICON or ICONEX whose value is not a number
    TextAfterTag,  // text after an opening tag whose line the loader takes as the tag alone
  };

  virtual ~LoadListener() = default;
  // Every line, trimmed and decoded, before the loader looks at it.
  virtual void LineRead(int /*line*/, std::string_view /*text*/) {}
  virtual void Started(Construct /*c*/, std::string_view /*key*/, int /*line*/) {}
  // `lastLine` is the construct's last line: its closing line, or the line it stopped at.
  virtual void Ended(Construct /*c*/, std::string_view /*key*/, int /*firstLine*/, int /*lastLine*/,
                     End /*how*/) {}
  virtual void EntryCreated(int /*line*/, int /*entry*/, bool /*category*/) {}
  virtual void NodeCreated(int /*line*/, int /*node*/, bool /*category*/) {}
  // A "</CATEGORY>" line; `open`: a category was current and is closed by it.
  virtual void CategoryClosed(int /*line*/, bool /*open*/) {}
  virtual void ValueSet(int /*line*/, Field /*field*/, int /*entry*/, std::string_view /*value*/) {}
  // A line beginning with "<" that changes nothing (lines of other shapes are passed over
  // without a word, as the catalogue's rules intend).
  virtual void LineIgnored(int /*line*/, std::string_view /*text*/, Ignored /*why*/) {}
};

// Reads the whole catalogue from `reader` into `cat`. `cat` must hold its start-up defaults
// (a fresh Catalogue does), with settings.CatalogueEncrypted set as the file was opened. The
// catalogue's arena takes over what the reader kept: the values are views of it.
void LoadCatalogue(CatalogueReader& reader, Catalogue& cat, LoadListener* listener = nullptr);

// Reads a block that began on `firstLine` (holding the opening tag of `key`): lines up to one
// that ends with the closing tag in capitals, joined with CR LF, entities decoded. `lastLine`
// receives the block's last line with its closing tag removed.
std::string ReadBlock(CatalogueReader& reader, const std::string& key, const std::string& firstLine,
                      bool& eof, std::string* lastLine = nullptr);

// The most lines a block may have.
constexpr int kMaxBlockLines = 9998;

}  // namespace qm::catalogue
