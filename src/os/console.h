// The standard streams and the terminal behind them: whether each is a
// terminal, raw key input restored on every way out, a reader of standard
// input that can be woken, and the libraries' chatter on standard error held
// back.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace os {

enum class Stream { Input, Output, Error };
bool IsTerminal(Stream stream);

// A window program (Windows' GUI subsystem) started from a console writes
// its messages (--help, errors) there; standard streams already given to
// it stay as they are. Nothing elsewhere.
void UseParentConsole();

// The standard streams as bytes, without the line-end translation (and the
// end of input at Ctrl+Z) of Windows' text mode.
void BinaryStandardStreams();

// The terminal of standard input in raw mode (one key at a time, no echo;
// Ctrl+C still signals) while this lives. The saved mode comes back on
// every way out: this object's end, exit(), and a signal that ends the
// process; and while the program is suspended (Ctrl+Z), raw mode coming
// back when it is continued in the foreground.
class RawTerminal {
 public:
  RawTerminal();  // no change when standard input is not a terminal
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// Bytes from standard input, one at a time, from a thread that may be told
// to finish while it waits.
class InputReader {
 public:
  InputReader();
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  enum class Got { Byte, End, Woken };
  // Waits for the next byte (into `byte`), the end of the input, or Wake().
  Got Next(char& byte);
  // Makes a Next that waits, or the next one, return Woken (any thread).
  void Wake();

 private:
  intptr_t wake_[2] = {-1, -1};
  std::atomic<bool> woken_{false};
};

// What the libraries below the program (the sound and display systems that
// SDL tries) write to standard error while this lives is held back in a
// temporary file instead; Take() gives it and ends the holding. Only for
// moments when no other thread of ours writes there. Where the standard
// error cannot be redirected, nothing is held.
class HeldErrors {
 public:
  HeldErrors();
  ~HeldErrors();  // what is held is dropped
  HeldErrors(const HeldErrors&) = delete;
  HeldErrors& operator=(const HeldErrors&) = delete;
  std::string Take();

 private:
  intptr_t saved_ = -1;  // the standard error as it was
  intptr_t held_ = -1;   // where it goes meanwhile
};

}  // namespace os
