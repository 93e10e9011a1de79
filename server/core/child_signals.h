#pragma once

#include <spawn.h>

namespace tavo::core {

// Spawn attributes under which a program the server starts gets the signal defaults: the server ignores SIGPIPE
// and SIGXFSZ (a closed peer or a file-size limit then answers an error instead of ending it) and may block signals
// on the calling thread, none of which a child expects.
class ChildSignalDefaults {
 public:
  ChildSignalDefaults();
  ~ChildSignalDefaults();
  ChildSignalDefaults(const ChildSignalDefaults&) = delete;
  ChildSignalDefaults& operator=(const ChildSignalDefaults&) = delete;

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace tavo::core
