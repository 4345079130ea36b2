#include "engines/zip/zip_reader.h"

#include <cstdio>
#include <filesystem>

#include "engines/common/package_support.h"
#include "engines/common/safe_path.h"
#include "engines/zip/entry_file.h"
#include "engines/zip/zip_archive.h"

namespace qm::engines {

namespace {

namespace fs = std::filesystem;
using zip::EntryError;
using zip::ZipArchive;
using zip::ZipEntry;

Failure FailureOf(zip::OpenFailure f) {
  switch (f) {
    case zip::OpenFailure::kNotZip:
      return Failure::kNotAnArchive;
    case zip::OpenFailure::kDamaged:
      return Failure::kDamaged;
    case zip::OpenFailure::kUnsupported:
      return Failure::kUnsupported;
    default:
      return Failure::kCannotOpen;
  }
}

// The kind of a decoding failure. With the traditional cipher a wrong password passes its
// one-byte check now and then, and then shows only as damaged data.
Failure FailureOf(EntryError e, const ZipEntry& entry) {
  const bool traditional = entry.encrypted() && entry.aesStrength == 0;
  switch (e) {
    case EntryError::kUnsupported:
      return Failure::kUnsupported;
    case EntryError::kPasswordRequired:
      return Failure::kPasswordNeeded;
    case EntryError::kWrongPassword:
      return Failure::kWrongPassword;
    case EntryError::kCrc:
    case EntryError::kCorrupt:
      return traditional ? Failure::kWrongPassword : Failure::kDamaged;
    case EntryError::kRead:
      return Failure::kCannotOpen;
    default:
      return Failure::kDamaged;
  }
}

EntryInfo InfoOf(const ZipEntry& e) {
  EntryInfo info;
  info.name = WithSlashes(e.name);
  // A folder is named without the "/" that marks it in a ZIP archive, as in the other kinds.
  if (e.isDirectory && info.name.size() > 1 && info.name.back() == '/') info.name.pop_back();
  info.size = e.isDirectory ? 0 : e.size;
  info.isDirectory = e.isDirectory;
  info.encrypted = e.encrypted();
  info.modified = zip::ModifiedTime(e);
  return info;
}

class ZipPackage : public Package {
 public:
  explicit ZipPackage(const OpenRequest& request)
      : questions_(QuestionsOf(request)), password_(request.password) {}

  Result Open(const std::string& path) {
    std::string why;
    if (archive_.Open(PathFromUtf8(path), &why)) return {};
    return Failed(FailureOf(archive_.openFailure()), {}, why);
  }

  Result List(std::vector<EntryInfo>& entries) override {
    entries.clear();
    for (const ZipEntry& e : archive_.entries()) entries.push_back(InfoOf(e));
    return {};
  }

  Result Extract(const ExtractOptions& options, ExtractionEvents& events) override {
    Result r = MakeDestination(options.destination);
    if (!r.ok()) return r;
    EntryWriter writer(options.readOnlyFiles);
    return Run(&options, &writer, events);
  }

  Result Test(ExtractionEvents& events) override { return Run(nullptr, nullptr, events); }

 private:
  // Extracts (with `options`) or tests every entry.
  Result Run(const ExtractOptions* options, EntryWriter* writer, ExtractionEvents& events) {
    const fs::path destination = options ? PathFromUtf8(options->destination) : fs::path();
    for (size_t i = 0; i < archive_.entries().size(); ++i) {
      if (events.CancelRequested()) return Failed(Failure::kCancelled);
      const ZipEntry& e = archive_.entries()[i];
      const EntryInfo info = InfoOf(e);
      events.EntryBegins(info);
      std::optional<fs::path> target;
      if (options) {
        std::string why;
        if (auto rel = SanitizeEntryName(e.name, &why))
          target = ResolveUnder(destination, *rel, &why);
        if (!target) return Failed(Failure::kUnsafeName, info.name, why);
      }
      Result r = e.isDirectory ? MakeFolder(target, info) : Entry(i, target, writer, info, events);
      if (!r.ok()) return r;
      events.EntryDone(info);
    }
    return {};
  }

  static Result MakeFolder(const std::optional<fs::path>& target, const EntryInfo& info) {
    if (!target) return {};
    std::error_code ec;
    fs::create_directories(*target, ec);
    if (!fs::is_directory(*target, ec)) {
      return Failed(Failure::kWrite, info.name, "cannot create the folder", WriteFailure::kFolder);
    }
    return {};
  }

  // Decodes one file entry, into its file when `target` is set, asking for a password when
  // the entry needs one that is missing or shows as wrong.
  Result Entry(size_t index, const std::optional<fs::path>& target, EntryWriter* writer,
               const EntryInfo& info, ExtractionEvents& events) {
    const ZipEntry& e = archive_.entries()[index];
    for (;;) {
      const std::vector<std::string> passwords = zip::PasswordVariants(password_.value_or(""));
      bool cancelled = false;
      auto afterBlock = [&](size_t n) {
        events.Progress(n);
        cancelled = events.CancelRequested();
        return !cancelled;
      };
      zip::EntryFileResult out;
      if (target) {
        out = zip::WriteEntryFile(archive_, index, passwords, *target, *writer, afterBlock);
      } else {
        out.decode = archive_.Decode(
            index, passwords, [&](const uint8_t*, size_t n) { return afterBlock(n); }, &out.detail);
      }
      if (out.ok()) return {};
      if (cancelled) return Failed(Failure::kCancelled, info.name);
      if (out.write != WriteFailure::kNone) {
        return Failed(Failure::kWrite, info.name, out.writeReason, out.write);
      }
      const Failure failure = FailureOf(out.decode, e);
      // Only a password that its check refused is asked for again: nothing was decoded yet.
      const bool refused = out.decode == EntryError::kWrongPassword;
      if (out.decode == EntryError::kPasswordRequired || refused) {
        if (std::optional<std::string> answer = questions_.Password(info.name, refused)) {
          password_ = std::move(answer);
          continue;
        }
      }
      return Failed(failure, info.name,
                    out.detail.empty() ? zip::EntryErrorText(out.decode) : out.detail);
    }
  }

  PackageQuestions& questions_;
  std::optional<std::string> password_;
  ZipArchive archive_;
};

class ZipReader : public PackageReader {
 public:
  PackageKind Kind() const override { return PackageKind::kZip; }
  std::string Name() const override { return "built-in"; }
  std::unique_ptr<Package> Open(const OpenRequest& request, Result& result) override {
    auto package = std::make_unique<ZipPackage>(request);
    result = package->Open(request.path);
    if (!result.ok()) return nullptr;
    return package;
  }
};

}  // namespace

std::unique_ptr<PackageReader> MakeZipReader() {
  return std::make_unique<ZipReader>();
}

bool IsZipPackage(const std::string& path) {
  std::FILE* f = zip::OpenFile(PathFromUtf8(path), false);
  if (!f) return false;
  unsigned char sig[4] = {};
  size_t n = std::fread(sig, 1, sizeof sig, f);
  std::fclose(f);
  if (n == 4 && sig[0] == 'P' && sig[1] == 'K' &&
      ((sig[2] == 3 && sig[3] == 4) || (sig[2] == 5 && sig[3] == 6) ||
       (sig[2] == 7 && sig[3] == 8)))
    return true;
  ZipArchive archive;
  return archive.Open(PathFromUtf8(path), nullptr);
}

}  // namespace qm::engines
