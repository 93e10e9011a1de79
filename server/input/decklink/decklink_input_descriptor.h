#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "decklink/decklink_native.h"
#include "input/input_descriptor.h"

namespace tavo::input {

// Names a capture card by its persistent id, with what discovery said of it. JSON: {"persistentId", "index",
// "modelName", "displayName"}. The bridge binding the input opens it through is not part of the value.
class DeckLinkInputDescriptor final : public VideoInputDescriptor {
 public:
  DeckLinkInputDescriptor(std::int64_t persistentId, std::int32_t index, std::string modelName, std::string displayName,
                          std::shared_ptr<decklink::DeckLinkNative> native = nullptr);

  std::int64_t persistentId() const { return persistentId_; }
  std::int32_t index() const { return index_; }
  const std::string& modelName() const { return modelName_; }
  const std::string& displayName() const { return displayName_; }

  // InputDescriptor; opens nothing. Without a binding the input fails when its stream starts.
  std::shared_ptr<Input> connect() const override;
  // A DeckLinkInput (exactly) of the same persistent id; index and names do not count.
  bool matches(const Input& input) const override;
  std::string name() const override { return displayName_; }
  std::string toString() const override;

  std::int32_t hashCode() const;
  friend bool operator==(const DeckLinkInputDescriptor& a, const DeckLinkInputDescriptor& b) {
    return a.persistentId_ == b.persistentId_ && a.index_ == b.index_ && a.modelName_ == b.modelName_ &&
           a.displayName_ == b.displayName_;
  }

 private:
  std::int64_t persistentId_;
  std::int32_t index_;
  std::string modelName_;
  std::string displayName_;
  std::shared_ptr<decklink::DeckLinkNative> native_;
};

void to_json(nlohmann::ordered_json& json, const DeckLinkInputDescriptor& descriptor);
// Integer and text members; a missing one reads as 0 or "".
DeckLinkInputDescriptor deckLinkInputDescriptorFromJson(const nlohmann::ordered_json& json,
                                                        std::shared_ptr<decklink::DeckLinkNative> native = nullptr);

}  // namespace tavo::input
