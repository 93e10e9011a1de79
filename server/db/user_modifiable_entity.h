#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/local_date_time.h"

namespace tavo::db {

// The stored base of projects, devices and presets: an id from the table's sequence, a name, and the times the
// row was inserted and last written. Only EntityStore sets the id and the times, from the server clock.
class UserModifiableEntity {
 public:
  UserModifiableEntity() = default;
  explicit UserModifiableEntity(std::string name) : name_(std::move(name)) {}
  virtual ~UserModifiableEntity() = default;

  // Absent until the entity is first stored.
  const std::optional<std::int64_t>& getId() const { return id_; }
  const std::string& getName() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  const std::optional<LocalDateTime>& getCreated() const { return created_; }
  const std::optional<LocalDateTime>& getUpdated() const { return updated_; }

  // Compares the stored fields only; subclasses add the check that both are of the same kind.
  bool operator==(const UserModifiableEntity& other) const = default;

 protected:
  UserModifiableEntity(const UserModifiableEntity&) = default;
  UserModifiableEntity& operator=(const UserModifiableEntity&) = default;
  UserModifiableEntity(UserModifiableEntity&&) = default;
  UserModifiableEntity& operator=(UserModifiableEntity&&) = default;

 private:
  friend class EntityStore;
  friend class EntityTestAccess;  // tests give entities ids without a database

  std::optional<std::int64_t> id_;
  std::string name_;
  std::optional<LocalDateTime> created_;
  std::optional<LocalDateTime> updated_;
};

}  // namespace tavo::db
