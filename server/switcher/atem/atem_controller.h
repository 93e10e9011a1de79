#pragma once

#include <sys/types.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/logging.h"
#include "switcher/atem/events/atem_event.h"
#include "switcher/switcher_io.h"

namespace tavo::switcher::atem {

// Where the companion program lives and what is started.
struct CompanionLocation {
  std::filesystem::path folder;      // its working folder
  std::filesystem::path executable;  // absolute
  bool operator==(const CompanionLocation&) const = default;
};

// Whether the operating system named `systemName` (uname's sysname, or another system's own name) is Windows:
// it holds "win" once lower-cased, and not "darwin", which holds it too.
bool isWindowsSystem(std::string_view systemName);
// The name of the system this server runs on, as isWindowsSystem reads it.
std::string hostSystemName();

// Development and test modes use the companion built beside the source tree (from the working folder); an
// installed server finds it in "atem-client/" below its runtime folder on Windows, elsewhere in the bundle's
// Resources folder relative to it. Windows runs "atem.exe", other systems "atem".
CompanionLocation resolveCompanion(bool development, const std::filesystem::path& runtimeFolder,
                                   const std::filesystem::path& workingFolder, std::string_view systemName);

// One running ATEM companion process: the server writes one command line per operation to its standard input
// and reads typed lines from its standard output and free text from its standard error, both at once on the
// switcher I/O thread. No command has an answer of its own; what the companion reports comes back as events.
// The ATEM driver makes one per connection and closes it on disconnect.
class AtemController {
 public:
  struct Handlers {
    std::function<void(const AtemEvent&)> onEvent;  // in arrival order, on the I/O thread
    std::function<void(std::exception_ptr)> onEnd;  // both outputs ended; an error when reading failed
  };

  // Starts the companion with three pipes and no other descriptor. SwitcherIoError naming the program and the
  // reason when it cannot be started.
  AtemController(SwitcherIo& io, const CompanionLocation& location);
  // close(), quietly.
  ~AtemController();
  AtemController(const AtemController&) = delete;
  AtemController& operator=(const AtemController&) = delete;

  // Starts reading both outputs; call once.
  void start(Handlers handlers);

  // Writes `command` and a LF in one write. SwitcherIoError "ATEM not initialized" once the input is closed,
  // before the command is looked at; std::invalid_argument for an empty command or one holding CR or LF;
  // SwitcherIoError when the companion cannot take it (also when it has exited: never a SIGPIPE), or does not
  // within kWriteTimeout, after which the companion is ended.
  void sendCommand(std::string_view command);
  void connect(const std::optional<std::string>& ip);
  void changeProgramInput(int input, int meIndex);
  void changePreviewInput(int input, int meIndex);
  void setUpstreamKeyerOnAir(int keyerIndex, int meIndex, bool onAir);
  void setRecording(bool on);
  void setStreaming(bool on);
  void updateAvailableInputs();

  // Writes "exit", closes the input pipe, then kills and reaps the companion at once. A failure to write "exit"
  // reaches the caller after the companion is gone.
  void close();

  bool isAlive();
  // False once the input is closed (close(), or a command the companion did not take in time): every later
  // command fails with "ATEM not initialized".
  bool takesCommands();
  pid_t pid() const { return pid_; }

  // Longer output lines are dropped: a line is an event, never a bulk transfer.
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;
  static constexpr std::chrono::milliseconds kWriteTimeout{2000};

 private:
  struct Reader;

  void reap(bool kill);

  SwitcherIo& io_;
  std::mutex mutex_;  // one writer at a time, and the process state
  pid_t pid_ = -1;
  bool exited_ = false;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  std::shared_ptr<Reader> reader_;
  void detachReader();
  core::Logger logger_{"tavo.switcher.atem"};
};

}  // namespace tavo::switcher::atem
