// The files the programs write: the checks made before anything is written,
// the work folders beside them, and outputs that are written beside their
// file and put in its place only once all of them is written.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// How an output is written.
enum class OutputKind {
  Stream,    // as it comes: "-" is standard output, a pipe or a device is written into as it is
  File,      // a file the writer goes back in (a WAV's header comes last): a regular file or a new one
  Replaced,  // made elsewhere and put in place at the end (the video): a regular file or a new one
  Folder,    // a folder that files are written into (the PNG of each retrace)
};

// One output of a run, as the user named it and as CheckOutputs finds it.
struct Output {
  std::string option;  // "--log"
  std::string path;
  OutputKind kind = OutputKind::Stream;
  // What is written: the end of the path's links ("-": standard output).
  std::string target;
  // Written into where it is (standard output, a pipe, a device), not
  // beside it and put in its place.
  bool streamed = false;
};

struct OutputRefusal {
  std::string problem;  // empty: nothing stands against the outputs
  int status = 0;       // os::kExitUsage or os::kExitOutput
};

// Checks every output of one run before anything is written, and sets each
// one's target. Each output on its own: through its links to what they lead
// to, which may not be one of the show's files, nor a name in the data
// folder `dataDir` that the show would take for one of them (.gdm, .mat,
// .mse in any case), a folder (but for a Folder) or a disk; a File or a
// Replaced output only a regular file or a new one, and not "-"; a new file
// needs a folder that takes new files (status 74, or 64 for a "-" where none
// can be). Then no two outputs may name one file, nor one a retrace PNG's
// name in the Folder's folder (status 64).
OutputRefusal CheckOutputs(std::vector<Output>& outputs, const std::string& dataDir);

// Removes the work folders that runs killed outright left beside these
// (checked) outputs, those whose owner no longer runs; a line that says so
// when there were any, else empty.
std::string RemoveLeftovers(const std::vector<Output>& outputs);

// A work folder beside the outputs, named .zephyrdive-capture-*, with the
// process that made it recorded in it; removed with this object.
class WorkFolder {
 public:
  WorkFolder() = default;
  ~WorkFolder() { Remove(); }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // Makes it in `parent`; false with the reason in `error`.
  bool Make(const std::string& parent, std::string& error);
  const std::string& path() const { return path_; }
  // Removes it with everything in it (again for a while, where files in it
  // are still held open by processes ending).
  void Remove();

 private:
  std::string path_;
};

// An output file: a Stream or a File output (checked). Written into a work
// file beside its target and put in the target's place by Commit, so that a
// run that does not finish leaves the file named as it was and, of two runs
// writing one file, the last to finish wins whole; a streamed output is
// written where it is.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens it; false with the reason in `error`.
  bool Open(const Output& output, std::string& error);
  std::FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }
  // For a writer that closes the file itself (checked): Commit then only
  // puts it in place.
  std::FILE* Release();
  // Closes the file, checking that all of it was written, and puts it in
  // place; false with the reason in `error` (the work file is then gone).
  bool Commit(std::string& error);
  // Drops what was written: the work file is removed, a streamed output
  // left as it is.
  void Discard();

 private:
  std::FILE* file_ = nullptr;
  bool released_ = false;
  bool open_ = false;
  std::string target_, work_;
  WorkFolder folder_;
};

// Writes `bytes` as the whole file `path` in a folder (a retrace's PNG): into a
// work file in `work` first, then in place of whatever is at that name (a
// link included), never through it. False with the reason in `error`.
bool ReplaceFile(const std::string& path, const std::string& work, const std::vector<unsigned char>& bytes,
                 std::string& error);

// Flushes and closes `file`; false, with what went wrong in `error`, when
// any of what was written to it is lost. Standard output is flushed and
// left open.
bool CloseOutput(std::FILE* file, std::string& error);

// Whether `name` is one of the names --png gives retraces' PNGs (NNNNNN.png).
bool IsRetracePngName(std::string_view name);

}  // namespace cli
