/*
 * Records each change of an installation as one line in a journal file and, when the installation
 * does not complete, uses those lines to put everything back. EncodeRecord and DecodeRecords turn
 * records into tab-separated, %-escaped lines, each closed by an FNV-1a check, and read them back
 * up to the first damaged line. A Journal appends through a DurableFile and keeps `records_`
 * matching what reached the disk. Commit finishes a completed installation. Undo walks the records
 * from last to first: it deletes the files that were made in one batch, then restores set-aside
 * files and removes folders, keys and values. RecoverUnfinished applies Undo to every journal that
 * no process holds.
 */
#include "journal/journal.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "base/text.h"
#include "engines/common/entry_writer.h"

namespace qm::journal {

namespace {

using platform::RegRoot;

// A record's kind is its index in this table, both when encoding and when decoding, so the order
// must follow Record::Kind; in the same way a root's index in kRootNames must follow the numeric
// values of RegRoot.
constexpr const char* kKindNames[] = {"begin", "folder",   "file",     "entry",  "aside",
                                      "key",   "newvalue", "oldvalue", "commit", "undone"};
constexpr const char* kRootNames[] = {"HKCR", "HKCU", "HKLM", "HKU", "HKCC"};
constexpr char kJournalExtension[] = ".qmj";

// FNV-1a: enough to tell a line cut short or overwritten from a whole one.
uint32_t Check(const std::string& text) {
  // These are the 32-bit FNV offset basis and prime.
  uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

std::string Hex(uint32_t v) {
  // "%08x" always gives eight digits plus the terminator, so the check field has a fixed width:
  // 0x1a2b is written as "00001a2b".
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

// Tabs and line ends separate fields and records; they and '%' are written as %XX.
std::string Escape(const std::string& s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // A tab (0x09) becomes "%09" and '%' becomes "%25"; bytes from 0x80 up pass through unchanged.
    if (c < 0x20 || c == '%' || c == 0x7F) {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(const std::string& s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // An escape needs two more characters, so "ab%4" fails; DecodeRecords then stops at this line.
    if (i + 2 >= s.size()) return false;
    const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// Lower-case hex, two digits per byte, so registry data of any bytes fits in one field: "\x01\xff"
// gives "01ff".
std::string HexBytes(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool FromHexBytes(const std::string& hex, std::string& out) {
  // An odd length cannot be bytes; an empty field gives empty data.
  if (hex.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// Empty fields are kept, so "a\t\tb" gives {"a", "", "b"} and an empty line gives {""}; on the
// last field `end` is npos and substr takes the rest.
std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(sep, start);
    fields.push_back(line.substr(start, end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

// Paths compared as the file system compares them: "/" and "\" alike, ASCII case ignored.
std::string Key(const std::string& path) {
  return AsciiLower(ReplaceAll(path, "/", "\\"));
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
  return folder + "\\" + name;
}

std::string RegistryName(const Record& r) {
  // The form in which a registry change is shown in progress and in remains, e.g.
  // "HKCU\<key>\<name>".
  return std::string(kRootNames[static_cast<int>(r.root)]) + "\\" + r.key + "\\" + r.name;
}

// Makes every missing level of an absolute folder path.
bool MakeFolder(platform::FileSystem& files, const std::string& folder) {
  // An empty path fails and an existing folder succeeds. Parents are made first by recursion,
  // which stops at a path with no separator. A failed CreateDir still counts when the folder
  // exists afterwards, as when another process made it meanwhile.
  if (folder.empty() || files.DirectoryExists(folder)) return !folder.empty();
  const std::string parent = FolderOf(folder);
  if (!parent.empty() && parent != folder && !files.DirectoryExists(parent) &&
      !MakeFolder(files, parent))
    return false;
  return files.CreateDir(folder) || files.DirectoryExists(folder);
}

// Removes a file, a read-only one too; true when it is gone.
bool RemoveFile(platform::FileSystem& files, const std::string& path) {
  // A failed Delete of a file that is already gone counts as removed; otherwise attributes are
  // cleared, e.g. read-only, and the delete is tried once more.
  if (files.Delete(path)) return true;
  if (!files.FileExists(path)) return true;
  files.ClearAttributes(path);
  return files.Delete(path) || !files.FileExists(path);
}

bool HasKind(const std::vector<Record>& records, Record::Kind kind) {
  return std::any_of(records.begin(), records.end(),
                     [kind](const Record& r) { return r.kind == kind; });
}

// Removes what the entry writer left of the package's files it was writing when the process
// ended: their temporary files beside them.
void RemoveUnfinishedFiles(platform::FileSystem& files, const std::vector<Record>& records) {
  // Grouping by folder lists each folder only once, however many entries it holds.
  std::map<std::string, std::set<std::string>> byFolder;  // folder -> its entries' names
  for (const Record& r : records)
    if (r.kind == Record::kEntry) byFolder[FolderOf(r.path)].insert(AsciiLower(NameOf(r.path)));
  for (const auto& [folder, names] : byFolder) {
    std::optional<std::vector<std::string>> listed = files.ListDir(folder);
    if (!listed) continue;
    for (const std::string& name : *listed) {
      std::optional<std::string> target = engines::UnfinishedFileTarget(name);
      // A temporary file with an empty target is removed whatever its name; one that names a
      // target is removed only when that target is one of the journal's entries in the same
      // folder.
      if (target && (target->empty() || names.count(AsciiLower(*target))))
        RemoveFile(files, Join(folder, name));
    }
  }
}

}  // namespace

std::string EncodeRecord(const Record& r) {
  // Fields per kind must match the counts DecodeRecords expects: three for begin and aside, two
  // for paths, three for a key, four for a new value, six for an old value, one for commit and
  // undone.
  std::vector<std::string> fields{kKindNames[r.kind]};
  switch (r.kind) {
    case Record::kBegin:
    case Record::kAside:
      fields.push_back(r.path);
      fields.push_back(r.other);
      break;
    case Record::kFolder:
    case Record::kFile:
    case Record::kEntry:
      fields.push_back(r.path);
      break;
    case Record::kKey:
      fields.push_back(kRootNames[static_cast<int>(r.root)]);
      fields.push_back(r.key);
      break;
    case Record::kNewValue:
      fields.push_back(kRootNames[static_cast<int>(r.root)]);
      fields.push_back(r.key);
      fields.push_back(r.name);
      break;
    case Record::kOldValue:
      fields.push_back(kRootNames[static_cast<int>(r.root)]);
      fields.push_back(r.key);
      fields.push_back(r.name);
      // The old value's type is written in decimal and its data in hex.
      fields.push_back(std::to_string(r.value.type));
      fields.push_back(HexBytes(r.value.data));
      break;
    case Record::kCommit:
    case Record::kUndone:
      break;
  }
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += '\t';
    line += Escape(fields[i]);
  }
  // The check covers the escaped fields without their closing tab. Since Escape turns every tab
  // inside a field into "%09", the last tab of a line always precedes the check.
  return line + '\t' + Hex(Check(line)) + '\n';
}

std::vector<Record> DecodeRecords(const std::string& text) {
  std::vector<Record> records;
  size_t start = 0;
  // Only lines closed by '\n' are read, so a last line cut short before its newline is ignored.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    const size_t tab = line.rfind('\t');
    // Decoding stops at the first line whose check does not match; nothing after it is trusted,
    // even lines that are whole.
    if (tab == std::string::npos || line.substr(tab + 1) != Hex(Check(line.substr(0, tab)))) break;
    std::vector<std::string> fields = Split(line.substr(0, tab), '\t');
    for (std::string& f : fields) {
      std::string plain;
      if (!Unescape(f, plain)) return records;
      f = std::move(plain);
    }
    Record r;
    // An unknown kind name also ends decoding.
    const auto* kind = std::find(std::begin(kKindNames), std::end(kKindNames), fields[0]);
    if (kind == std::end(kKindNames)) break;
    r.kind = static_cast<Record::Kind>(kind - std::begin(kKindNames));
    auto root = [&](const std::string& name) {
      const auto* it = std::find(std::begin(kRootNames), std::end(kRootNames), name);
      if (it == std::end(kRootNames)) return false;
      r.root = static_cast<RegRoot>(it - std::begin(kRootNames));
      return true;
    };
    bool ok = false;
    switch (r.kind) {
      case Record::kBegin:
      case Record::kAside:
        ok = fields.size() == 3;
        if (ok) {
          r.path = fields[1];
          r.other = fields[2];
        }
        break;
      case Record::kFolder:
      case Record::kFile:
      case Record::kEntry:
        ok = fields.size() == 2;
        if (ok) r.path = fields[1];
        break;
      case Record::kKey:
        ok = fields.size() == 3 && root(fields[1]);
        if (ok) r.key = fields[2];
        break;
      case Record::kNewValue:
        ok = fields.size() == 4 && root(fields[1]);
        if (ok) {
          r.key = fields[2];
          r.name = fields[3];
        }
        break;
      case Record::kOldValue:
        // The fields are kind, root, key, name, type and data. A type that is not a number becomes
        // 0 through strtoul.
        ok = fields.size() == 6 && root(fields[1]) && FromHexBytes(fields[5], r.value.data);
        if (ok) {
          r.key = fields[2];
          r.name = fields[3];
          r.value.status = platform::RegValue::Present;
          r.value.type = static_cast<uint32_t>(std::strtoul(fields[4].c_str(), nullptr, 10));
        }
        break;
      case Record::kCommit:
      case Record::kUndone:
        ok = fields.size() == 1;
        break;
    }
    if (!ok) break;
    records.push_back(std::move(r));
  }
  return records;
}

std::string JournalFolder(platform::SystemInfo& system) {
  std::optional<std::string> local = system.Environment("LOCALAPPDATA");
  // When LOCALAPPDATA is missing or empty, the temporary folder is used; the journals go in
  // "<base>\Quillmarsh\Journals".
  const std::string base = local && !local->empty() ? *local : system.TempDirectory();
  return Join(Join(base, "Quillmarsh"), "Journals");
}

Journal::Journal(platform::FileSystem& files, std::string path,
                 std::unique_ptr<platform::DurableFile> f)
    : files_(files), path_(std::move(path)), file_(std::move(f)) {}

Journal::~Journal() = default;

std::unique_ptr<Journal> Journal::Create(platform::FileSystem& files, const std::string& folder,
                                         const std::string& title, const std::string& destination,
                                         std::string& error) {
  // Tries install-1.qmj to install-100.qmj and skips every name that exists, even the journal of
  // an ended installation. When the begin record cannot be written, the file is removed and no
  // further name is tried.
  for (int n = 1; n <= 100; ++n) {
    // The folder again each time: a Setup finishing elsewhere may have just removed it.
    MakeFolder(files, folder);
    const std::string path = Join(folder, "install-" + std::to_string(n) + kJournalExtension);
    if (files.FileExists(path)) continue;
    std::unique_ptr<platform::DurableFile> f = files.OpenDurable(path, true);
    if (!f) continue;
    std::unique_ptr<Journal> journal(new Journal(files, path, std::move(f)));
    Record begin;
    begin.kind = Record::kBegin;
    begin.path = destination;
    begin.other = title;
    // The begin record comes first, so title() and destination() can read it back during recovery.
    if (journal->Write({begin})) return journal;
    journal->Remove();
    break;
  }
  error = "The record of the installation's changes cannot be written in " + folder + ".";
  return nullptr;
}

std::unique_ptr<Journal> Journal::Open(platform::FileSystem& files, const std::string& path) {
  std::unique_ptr<platform::DurableFile> f = files.OpenDurable(path, false);
  if (!f) return nullptr;
  std::string text;
  if (!f->ReadAll(text)) return nullptr;
  std::unique_ptr<Journal> journal(new Journal(files, path, std::move(f)));
  journal->records_ = DecodeRecords(text);
  return journal;
}

bool Journal::Write(const std::vector<Record>& records) {
  // After Remove, or after a Commit or Undo that closed the file, `file_` is empty and every
  // further Write fails.
  if (!file_) return false;
  std::string text;
  for (const Record& r : records) text += EncodeRecord(r);
  // `records_` grows only after the append succeeded, so it never holds a record the file lacks.
  if (!file_->Append(text)) return false;
  records_.insert(records_.end(), records.begin(), records.end());
  return true;
}

std::string Journal::title() const {
  // A journal whose first line was damaged or missing gives an empty title and destination.
  return !records_.empty() && records_[0].kind == Record::kBegin ? records_[0].other
                                                                 : std::string();
}

std::string Journal::destination() const {
  return !records_.empty() && records_[0].kind == Record::kBegin ? records_[0].path : std::string();
}

bool Journal::committed() const {
  return HasKind(records_, Record::kCommit);
}

bool Journal::undone() const {
  return HasKind(records_, Record::kUndone);
}

bool Journal::RemoveSetAside() {
  bool all = true;
  for (const Record& r : records_)
    if (r.kind == Record::kAside && files_.FileExists(r.other)) all &= RemoveFile(files_, r.other);
  return all;
}

void Journal::Remove() {
  file_.reset();
  files_.Delete(path_);
}

bool Journal::Commit() {
  // The commit is recorded only once, so a journal found already committed goes straight to
  // removing its set-aside files.
  if (!committed()) {
    Record commit;
    commit.kind = Record::kCommit;
    if (!Write({commit})) return false;
  }
  // A set-aside file that cannot go yet (in use) is removed at the next start.
  if (RemoveSetAside()) {
    Remove();
  } else {
    // The journal is closed but kept: RecoverUnfinished later finds it committed, and Undo calls
    // Commit again.
    file_.reset();
  }
  return true;
}

Remains Journal::Undo(platform::Registry& registry, const UndoProgress& progress,
                      const std::string& keep) {
  Remains remains;
  // An undone journal only needs removing; a committed one has its commit finished instead of
  // being undone.
  if (undone()) {
    Remove();
    return remains;
  }
  if (committed()) {
    Commit();
    return remains;
  }
  RemoveUnfinishedFiles(files_, records_);
  std::set<std::string> setAside;  // files there before: put back, never removed
  for (const Record& r : records_)
    if (r.kind == Record::kAside) setAside.insert(Key(r.path));
  size_t total = 0, done = 0;
  // Every record except begin is one step, e.g. begin, folder, entry, entry, key gives total 4.
  // The first pass raises `done` to 2, the folder and the key are reported at 2 and 3, and the
  // last call reports 4 of 4.
  for (const Record& r : records_) total += r.kind != Record::kBegin;

  // The files the installation made go first, all at once: nothing else waits on their order,
  // and the folders and set-aside files after them need their places free.
  std::vector<std::string> made;
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    const Record& r = *it;
    if (r.kind != Record::kFile && r.kind != Record::kEntry) continue;
    ++done;
    // A path that was set aside is not deleted here: the aside step below removes the new file and
    // moves the old one back. `keep` is left for the caller.
    if (setAside.count(Key(r.path)) || (!keep.empty() && Key(r.path) == Key(keep))) continue;
    made.push_back(r.path);
  }
  const std::vector<std::string> left = files_.DeleteFiles(made, [&](size_t n) {
    // `n` is clamped to the last index, so a report at n == made.size() names the last file.
    if (progress && !made.empty()) progress(made[std::min(n, made.size() - 1)], n, total);
  });
  remains.insert(remains.end(), left.begin(), left.end());

  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    const Record& r = *it;
    if (r.kind == Record::kBegin || r.kind == Record::kFile || r.kind == Record::kEntry) continue;
    // Kinds from kKey on are registry records here; commit and undone cannot occur, because of the
    // returns above.
    if (progress) progress(r.kind >= Record::kKey ? RegistryName(r) : r.path, done, total);
    ++done;
    switch (r.kind) {
      case Record::kFile:
      case Record::kEntry:
        break;
      case Record::kAside:
        // Without the set-aside file the move never happened: the old file is still in place.
        if (!files_.FileExists(r.other)) break;
        // The new file must go before the old one can move back. When it cannot, its path is
        // reported; when the move fails, the set-aside name is reported, which says where the old
        // file is.
        if (files_.FileExists(r.path) && !RemoveFile(files_, r.path)) {
          remains.push_back(r.path);
        } else if (!files_.Move(r.other, r.path)) {
          remains.push_back(r.other);
        }
        break;
      case Record::kFolder:
        // A folder that still holds something is not the installation's alone: it stays.
        files_.RemoveDir(r.path);
        break;
      case Record::kKey:
        // The result is not checked, so a key left behind is not reported among the remains.
        registry.DeleteEmptyKey(r.root, r.key);
        break;
      case Record::kNewValue:
        if (!registry.DeleteValue(r.root, r.key, r.name)) remains.push_back(RegistryName(r));
        break;
      case Record::kOldValue:
        // Writes back the earlier type and data as recorded.
        if (!registry.WriteValue(r.root, r.key, r.name, r.value))
          remains.push_back(RegistryName(r));
        break;
      case Record::kBegin:
      case Record::kCommit:
      case Record::kUndone:
        break;
    }
  }
  // A last call with an empty item reports that every step is done.
  if (progress) progress({}, total, total);
  if (remains.empty()) {
    Record undoneRecord;
    undoneRecord.kind = Record::kUndone;
    // The undone record is written before the file is removed, so if the delete fails, the next
    // recovery sees an undone journal and only removes it.
    Write({undoneRecord});
    Remove();
  } else {
    // The journal is closed but kept, so the next start tries its records again.
    file_.reset();
  }
  return remains;
}

std::vector<Recovered> RecoverUnfinished(platform::FileSystem& files, platform::Registry& registry,
                                         const std::string& folder, const std::string& keep) {
  std::vector<Recovered> found;
  std::optional<std::vector<std::string>> names = files.ListDir(folder);
  if (!names) return found;
  // Sorted by name, so install-1 comes before install-2, though "install-10" sorts before
  // "install-2".
  std::sort(names->begin(), names->end());
  for (const std::string& name : *names) {
    if (!EndsWith(AsciiLower(name), kJournalExtension)) continue;
    std::unique_ptr<Journal> journal = Journal::Open(files, Join(folder, name));
    // Open also fails when the file cannot be read.
    if (!journal) continue;  // its installation is running
    // Undo still runs on these to remove the file or finish the commit, but they are not reported
    // to the user.
    if (journal->records().empty() || journal->committed() || journal->undone()) {
      // Nothing was changed yet, or nothing is left to undo.
      journal->Undo(registry, {}, keep);
      continue;
    }
    Recovered r{journal->title(), journal->destination(), {}};
    r.remains = journal->Undo(registry, {}, keep);
    found.push_back(std::move(r));
  }
  return found;
}

std::string RecoveryMessage(const Recovered& r) {
  std::string text = "The installation of " + r.title + " into " + r.destination +
                     " did not complete. Everything it had done has been undone.";
  // When something remains, the whole message is replaced, with each remaining item on its own
  // CRLF-separated line.
  if (!r.remains.empty()) {
    text = "The installation of " + r.title + " into " + r.destination +
           " did not complete and has been undone, except for:";
    for (const std::string& item : r.remains) text += "\r\n" + item;
    text += "\r\n\r\nSetup tries again to remove them the next time it starts.";
  }
  return text;
}

}  // namespace qm::journal
