#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/preference_store.h"

namespace tavo::core {

// The preference store of a Linux user: one text file per node below a root folder (by default
// ~/.config/tavosuite), so preferences and the recovery record outlive the server. Every change replaces the
// node's file atomically, so a crash leaves either the old or the new file, never a torn one; flush makes the
// replacement itself durable.
class FilePreferenceStore final : public PreferenceStore {
 public:
  explicit FilePreferenceStore(std::filesystem::path root);
  ~FilePreferenceStore() override;

  // "$XDG_CONFIG_HOME/tavosuite", or "~/.config/tavosuite" when that is unset or not absolute.
  static std::filesystem::path defaultRoot();
  static std::filesystem::path defaultRoot(std::string_view xdgConfigHome, std::string_view home);

  // The file that holds the node at `path`: each name becomes a folder or file name in which every byte other
  // than a letter, digit, "_" or "-" is written as "%XX", so no name can leave the root ("/a/b" -> a/b.prefs).
  std::filesystem::path fileOf(std::string_view path) const;

  const std::filesystem::path& root() const { return root_; }

  // PreferenceStore
  PreferenceNode& node(std::string_view path) override;

 private:
  class Node;

  const std::filesystem::path root_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Node>, std::less<>> nodes_;
};

}  // namespace tavo::core
