#pragma once

#include <cstdint>
#include <optional>

#include "db/auto_cut_record.h"

namespace tavo::autocut {

// The active project as automatic cutting needs it: its id and its stored settings. The composition root adapts
// the active-project service, which itself depends on automatic cutting's contract.
class AutoCutProject {
 public:
  virtual ~AutoCutProject() = default;
  // None while no project is active.
  virtual std::optional<std::int64_t> activeProjectId() const = 0;
  // The active project's settings, read in the caller's transaction or a read-only one of its own; none while no
  // project is active.
  virtual std::optional<db::AutoCutDBO> readAutoCut() = 0;
  // Writes the settings into the active project in the caller's transaction or one of its own, committed on
  // return; false, and nothing written, while no project is active.
  virtual bool storeAutoCut(const db::AutoCutDBO& settings) = 0;
};

}  // namespace tavo::autocut
