/*
 * Decides whether the outputs of a run can be written, then writes them through temporary names.
 * CheckOutputs must come first: it fills in target and streamed, on which Open and RemoveLeftovers
 * rely. Open leads a plain file into a work folder next to its target, and Commit closes it,
 * renames it over the target and removes the folder; Discard does the same without the rename.
 * WorkFolder::Make leaves a line with process and host in its folder, which RemoveLeftovers reads
 * back to tell an abandoned folder from one in use.
 */
#include "programs/outputs.h"

#include "programs/refusal.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <system_error>
#include <utility>

#include "os/exit_status.h"
#include "os/files.h"
#include "os/system.h"
#include "programs/show_options.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWorkPrefix = ".zephyrdive-capture-";
constexpr const char* kOwnerFile = "owner";

// Names are UTF-8 (on Windows the library's narrow paths are not).
fs::path P(const std::string& name) { return os::PathOf(name); }

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

bool IsShowExtension(const fs::path& name) {
  const std::string extension = Lower(os::Utf8(name.extension()));
  return extension == ".gdm" || extension == ".mat" || extension == ".mse";
}

fs::path FolderOfPath(const fs::path& path) {
  fs::path dir = path.parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

// Asks the file system rather than comparing text, so 'out' and './out' agree. A folder that is
// missing or cannot be examined counts as different.
bool SameFolder(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

// The module, picture, mesh or driver file in `dataDir` that `path` is, if any.
std::string ShowFileNamed(const fs::path& path, const std::string& dataDir) {
  std::error_code error;
  if (!fs::exists(path, error)) return {};
  fs::directory_iterator entries(P(dataDir.empty() ? "." : dataDir), error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    if (!IsShowExtension(entries->path().filename())) continue;
    std::error_code same;
    // Identity is compared, not spelling, so a hard link under another name is recognised too.
    if (fs::equivalent(entries->path(), path, same)) return os::Utf8(entries->path().filename());
  }
  return {};
}

// Where the chain of links that starts at `path` ends: the path itself when
// it is no link. nullopt for a chain that loops or is too long.
std::optional<fs::path> EndOfLinks(const fs::path& path) {
  fs::path at = path;
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code error;
    // A missing path is no link, so a dangling link ends at the name it would create. With 40
    // rounds a chain of 39 links still resolves, and one of 40 gives nullopt.
    if (!fs::is_symlink(fs::symlink_status(at, error))) return at;
    const fs::path to = fs::read_symlink(at, error);
    if (error) return std::nullopt;
    // A relative link counts from the folder that holds it: out/log leading to ../real.txt becomes
    // out/../real.txt.
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  return std::nullopt;
}

struct Probe {
  bool takesNewFiles = false;
  bool foldsCase = false;  // the folder's names are found in any case
  std::string why;         // why it takes none
};

// Whether new files can be made in `dir` (one is made and removed again),
// and whether the folder finds that one by its name in capitals as well.
Probe ProbeFolder(const fs::path& dir) {
  Probe probe;
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string name = ".zephyrdive-probe-" + std::to_string(random());
    const fs::path file = dir / name;
    std::error_code error;
    if (fs::exists(fs::symlink_status(file, error))) continue;  // never another's file
    std::FILE* f = os::OpenFile(os::Utf8(file), "wb");
    if (!f) {
      probe.why = std::strerror(errno);
      return probe;
    }
    std::fclose(f);
    // The prefix has small letters, so the capital name differs from the one made, and a folder
    // that ignores case still finds it: .zephyrdive-probe-17 is looked up as .ZEPHYRDIVE-PROBE-17.
    // The probe file must still exist here.
    std::string upper = name;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    probe.foldsCase = fs::exists(dir / upper, error);
    fs::remove(file, error);
    probe.takesNewFiles = true;
    return probe;
  }
  probe.takesNewFiles = true;  // names keep being taken: let the write itself tell
  return probe;
}

// The problem of one output on its own; sets its target.
std::string OneOutputProblem(Output& o, const std::string& dataDir, int& status) {
  status = os::kExitOutput;
  const std::string& opt = o.option;
  if (o.path.empty()) {
    status = os::kExitUsage;
    return opt + (o.kind == OutputKind::Folder ? " needs a folder" : " needs a file name");
  }
  if (o.path == "-") {
    if (o.kind != OutputKind::Stream) {
      status = os::kExitUsage;
      return opt + " cannot go to the standard output ('-'): give a " +
             (o.kind == OutputKind::Folder ? "folder" : "file name (./- for a file named '-')");
    }
    o.target = "-";
    o.streamed = true;
    return {};
  }
  const std::optional<fs::path> end = EndOfLinks(P(o.path));
  if (!end) return opt + ": '" + o.path + "' is a loop of links, or too long a chain of them";
  std::error_code error;
  fs::path target = *end;
  fs::file_status there = fs::status(target, error);
  // A link the system resolves itself (/dev/stdout, /proc/self/fd/N): what
  // it stands for, written through the link.
  const fs::file_status followed = fs::status(P(o.path), error);
  // On Linux, /proc/self/fd/1 on a pipe reads as text like pipe:[123], which names no file, so the
  // walked path is missing while the link itself still opens.
  if (!fs::exists(there) && fs::exists(followed)) {
    target = P(o.path);
    there = followed;
  }
  o.target = os::Utf8(target);
  const std::string shown = o.target == o.path ? "'" + o.path + "'" : "'" + o.path + "' (a link to '" + o.target + "')";
  if (o.kind == OutputKind::Folder) {
    if (!fs::is_directory(there)) return opt + ": " + shown + " is not a folder";
    const Probe probe = ProbeFolder(target);
    if (!probe.takesNewFiles) return opt + ": cannot write into " + shown + ": " + probe.why;
    return {};
  }
  if (const std::string file = ShowFileNamed(target, dataDir); !file.empty())
    return opt + ": " + shown + " is the show's own file " + file + "; it is not written over";
  if (fs::is_directory(there)) return opt + ": " + shown + " is a folder";
  if (fs::is_block_file(there)) return opt + ": " + shown + " is a disk device; it is not written over";
  const fs::path folder = FolderOfPath(target);
  // ShowFileNamed finds existing files only; this also refuses a new name, such as new.MAT in the
  // data folder.
  if (IsShowExtension(target.filename()) && SameFolder(folder, P(dataDir.empty() ? "." : dataDir)))
    return opt + ": " + shown + " is in the show's data folder, where the show would take it for one of its files";
  const bool exists = fs::exists(there);
  // Folders and block devices are already ruled out here. For a pipe or character device, streamed
  // keeps Open from renaming a work file over it.
  if (exists && !fs::is_regular_file(there)) {
    if (o.kind == OutputKind::File)
      return opt + " needs a file: " + shown +
             " is a pipe or a device, and the file's header is written last, at its start; give a file name";
    if (o.kind == OutputKind::Replaced)
      return opt + ": " + shown + " is not a regular file; only one, or a new file, is replaced";
    o.streamed = true;  // a pipe or /dev/null is written into as it is
    return {};
  }
  // A new file, or one put in place of a file, needs its folder.
  if (!fs::is_directory(folder, error)) {
    if (error == std::errc::filename_too_long) return opt + ": " + TooLong(o.path);
    return opt + ": the folder '" + os::Utf8(folder) + "' of " + shown + " does not exist";
  }
  // Probed even when the target exists, because the work folder is made beside it and the rename
  // changes the folder, not the old file.
  const Probe probe = ProbeFolder(folder);
  if (!probe.takesNewFiles) return opt + ": cannot write into the folder '" + os::Utf8(folder) + "': " + probe.why;
  return {};
}

// Whether two checked outputs write one file.
bool SameFile(const Output& a, const Output& b) {
  // Only two '-' match; the name must not reach the file system calls below, where it would mean
  // an ordinary file.
  if (a.target == "-" || b.target == "-") return a.target == b.target;
  std::error_code error;
  const fs::file_status sa = fs::status(P(a.target), error), sb = fs::status(P(b.target), error);
  // Two outputs into one device (/dev/null) take nothing from each other.
  if (fs::is_character_file(sa) && fs::is_character_file(sb)) return false;
  if (fs::exists(sa) && fs::exists(sb)) return fs::equivalent(P(a.target), P(b.target), error) && !error;
  if (fs::exists(sa) != fs::exists(sb)) return false;
  // Neither exists yet, so there is no identity to compare and the folder and name decide. Log.txt
  // and log.txt clash only where the probe finds that the folder ignores case; the probe runs only
  // for names that differ in case alone.
  const fs::path pa = P(a.target), pb = P(b.target);
  const fs::path folder = FolderOfPath(pa);
  if (!SameFolder(folder, FolderOfPath(pb))) return false;
  const std::string na = os::Utf8(pa.filename()), nb = os::Utf8(pb.filename());
  return na == nb || (Lower(na) == Lower(nb) && ProbeFolder(folder).foldsCase);
}

std::string Quoted(const Output& o) {
  return o.target == o.path ? "'" + o.path + "'" : "'" + o.path + "' (through its link, '" + o.target + "')";
}

}  // namespace

bool IsRetracePngName(std::string_view name) {
  // Six digits and a four-character extension: 000123.PNG passes, while 00123.png has 9 characters
  // and fails.
  if (name.size() != 10) return false;
  for (std::size_t i = 0; i < 6; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return Lower(std::string(name.substr(6))) == ".png";
}

OutputRefusal CheckOutputs(std::vector<Output>& outputs, const std::string& dataDir) {
  OutputRefusal refusal;
  // All targets must be set before the pairs are compared, since SameFile and the folder test read
  // them.
  for (Output& o : outputs) {
    int status = 0;
    if (std::string problem = OneOutputProblem(o, dataDir, status); !problem.empty())
      return {std::move(problem), status};
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      const Output* a = &outputs[i];
      const Output* b = &outputs[j];
      if (a->kind == OutputKind::Folder && b->kind == OutputKind::Folder) continue;
      if (b->kind == OutputKind::Folder) std::swap(a, b);
      std::string said;
      if (a->kind == OutputKind::Folder) {
        // A file among the retraces' PNGs would be written over by one of them.
        if (b->target == "-") continue;
        const fs::path file = P(b->target);
        if (!IsRetracePngName(os::Utf8(file.filename())) || !SameFolder(FolderOfPath(file), P(a->target))) continue;
        said = b->option + " " + Quoted(*b) + " is one of the names " + a->option + " gives its frames in '" +
               a->path + "'";
      } else if (a->target == "-" && b->target == "-") {
        said = a->option + " - and " + b->option + " - both go to the standard output; give one a file name";
      } else if (SameFile(*a, *b)) {
        said = a->option + " " + Quoted(*a) + " and " + b->option + " " + Quoted(*b) +
               " name the same file; give each its own";
      } else {
        continue;
      }
      return {said, os::kExitUsage};
    }
  }
  return refusal;
}

// ---- Work folders ---------------------------------------------------------

bool WorkFolder::Make(const std::string& parent, std::string& error) {
  Remove();
  const auto made = os::MakeTempDirectory(parent, std::string(kWorkPrefix), error);
  if (!made) return false;
  // Set before the owner file is written, so that Remove can clear the folder if that fails.
  path_ = *made;
  // Whose it is, for a later run to see whether it was left behind.
  std::ofstream owner(P(path_) / kOwnerFile, std::ios::binary);
  owner << os::ProcessId() << ' ' << os::HostName() << '\n';
  // Closing flushes the buffer; testing the stream earlier could miss a full disk.
  owner.close();
  if (!owner) {
    error = "cannot write into '" + path_ + "'";
    Remove();
    return false;
  }
  return true;
}

void WorkFolder::Remove() {
  if (path_.empty()) return;
  os::RemoveFolder(path_);
  path_.clear();
}

std::string RemoveLeftovers(const std::vector<Output>& outputs) {
  std::vector<fs::path> folders;
  for (const Output& o : outputs) {
    if (o.target.empty() || o.streamed) continue;
    const fs::path folder = o.kind == OutputKind::Folder ? P(o.target) : FolderOfPath(P(o.target));
    bool seen = false;
    for (const fs::path& f : folders) seen = seen || SameFolder(f, folder);
    if (!seen) folders.push_back(folder);
  }
  const std::string host = os::HostName();
  int removed = 0;
  uintmax_t bytes = 0;
  std::string where;
  for (const fs::path& folder : folders) {
    std::error_code error;
    // Collected first and removed after the listing, since a directory iterator need not notice
    // entries that change under it.
    std::vector<fs::path> left;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      const std::string name = os::Utf8(entries->path().filename());
      std::error_code kind;
      if (!name.starts_with(kWorkPrefix) || !fs::is_directory(entries->symlink_status(kind))) continue;
      // Only a folder whose owner is recorded, on this machine, and gone.
      std::ifstream owner(entries->path() / kOwnerFile);
      long pid = 0;
      std::string machine;
      std::string line;
      // No readable line means no known owner; a run that has made its folder but not yet written
      // the line is left alone this way.
      if (!std::getline(owner, line)) continue;
      std::istringstream fields(line);
      // For '4711 my host' this gives pid 4711 and machine 'my host'; text that is no number gives
      // pid 0, refused below.
      fields >> pid;
      std::getline(fields >> std::ws, machine);
      // A process number means something only on its own host, so a folder from another machine on
      // a shared disk stays.
      if (pid <= 0 || machine != host || os::ProcessRuns(pid)) continue;
      left.push_back(entries->path());
    }
    for (const fs::path& dir : left) {
      uintmax_t size = 0;
      std::error_code walk;
      for (fs::recursive_directory_iterator file(dir, walk), done; !walk && file != done; file.increment(walk)) {
        std::error_code sized;
        if (file->is_regular_file(sized)) size += file->file_size(sized);
      }
      std::error_code gone;
      fs::remove_all(dir, gone);
      if (gone) continue;
      ++removed;
      bytes += size;
      // The quotes are part of the search, so '/out' is not found inside '/out2'.
      if (where.find("'" + os::Utf8(folder) + "'") == std::string::npos)
        where += (where.empty() ? "'" : ", '") + os::Utf8(folder) + "'";
    }
  }
  if (removed == 0) return {};
  char size[32];
  std::snprintf(size, sizeof size, "%.1f MB", double(bytes) / 1e6);
  return "removed " + (removed == 1 ? std::string("a work folder") : std::to_string(removed) + " work folders") +
         " (" + size + ") left in " + where + " by " + (removed == 1 ? "a run" : "runs") + " killed before the end";
}

// ---- Output files ---------------------------------------------------------

bool OutputFile::Open(const Output& output, std::string& error) {
  Discard();
  target_ = output.target;
  if (output.target == "-") {
    file_ = stdout;
  } else if (output.streamed) {
    file_ = os::OpenFile(output.target, "wb");
  } else {
    // The work file sits below the target's own folder so that Commit's rename stays within one
    // file system, which a rename cannot leave.
    if (!folder_.Make(os::Utf8(FolderOfPath(P(output.target))), error)) return false;
    work_ = os::Utf8(P(folder_.path()) / "output");
    file_ = os::OpenFile(work_, "wb");
  }
  if (!file_) {
    // Read before Remove, which may change errno.
    error = std::strerror(errno);
    folder_.Remove();
    return false;
  }
  open_ = true;
  return true;
}

// Only the FILE is handed over: open_ stays set, so Commit still has to be called to rename the
// work file, while get() now returns null.
std::FILE* OutputFile::Release() {
  released_ = true;
  return std::exchange(file_, nullptr);
}

bool OutputFile::Commit(std::string& error) {
  if (!open_) return false;
  open_ = false;
  std::FILE* file = std::exchange(file_, nullptr);
  // Skipped for a released file, which its writer must have closed by now.
  bool ok = released_ || CloseOutput(file, error);
  if (ok && !work_.empty()) {
    std::error_code failure;
    // The file keeps the permissions that the one it replaces had.
    const fs::file_status was = fs::status(P(target_), failure);
    if (fs::is_regular_file(was)) fs::permissions(P(work_), was.permissions(), failure);
    // A link put there meanwhile is left as it is.
    if (fs::is_symlink(fs::symlink_status(P(target_), failure))) {
      error = "it became a link while it was written";
      ok = false;
    } else {
      fs::rename(P(work_), P(target_), failure);
      if (failure) {
        error = failure.message();
        ok = false;
      }
    }
  }
  // Runs after success and failure alike: the folder then holds the owner file, and the work file
  // too if it was not renamed.
  folder_.Remove();
  work_.clear();
  return ok;
}

void OutputFile::Discard() {
  if (!open_) return;
  open_ = false;
  // Closed before the folder is removed, because Windows as a rule does not delete files that are
  // open; a released one belongs to its writer.
  if (file_ && !released_) {
    std::string ignored;
    CloseOutput(file_, ignored);
  }
  file_ = nullptr;
  folder_.Remove();
  work_.clear();
}

bool ReplaceFile(const std::string& path, const std::string& work, const std::vector<unsigned char>& bytes,
                 std::string& error) {
  // The name is fixed, so calls that share a work folder must not overlap. The work folder and
  // path must be on one file system for the rename.
  const fs::path temporary = P(work) / "frame";
  std::FILE* f = os::OpenFile(os::Utf8(temporary), "wb");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int writeError = errno;
  std::error_code failure;
  // CloseOutput stands first so that the file is closed even after a short write; the write's
  // error then takes precedence as the earlier cause.
  if (!CloseOutput(f, error) || !written) {
    if (!written) error = std::strerror(writeError);
    fs::remove(temporary, failure);
    return false;
  }
  fs::rename(temporary, P(path), failure);
  if (failure) {
    error = failure.message();
    fs::remove(temporary, failure);
    return false;
  }
  return true;
}

bool CloseOutput(std::FILE* file, std::string& error) {
  // Cleared so that a failure that sets no errno gets the general sentence instead of a stale
  // reason.
  errno = 0;
  const bool flushed = std::fflush(file) == 0;
  const int flushError = errno;
  // Remembers a write that failed earlier, even when this flush succeeds; it has to be asked
  // before fclose ends the stream.
  const bool clean = !std::ferror(file);
  if (file == stdout) {
    if (flushed && clean) return true;
    error = flushError ? std::strerror(flushError) : "some of it could not be written";
    return false;
  }
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  if (flushed && clean && closed) return true;
  // The first failure is reported: a failed flush may be followed by an fclose with another errno,
  // or none.
  const int code = !flushed ? flushError : errno;
  error = code ? std::strerror(code) : "some of it could not be written";
  return false;
}

}  // namespace cli
