#pragma once

#include "app/module.h"
#include "autocut/idle_auto_cut_service.h"

namespace tavo::app {

// Automatic cutting; a do-nothing service stands in until the decision core comes.
class AutoCutModule final : public Module {
 public:
  autocut::IdleAutoCutService autoCut;
};

}  // namespace tavo::app
