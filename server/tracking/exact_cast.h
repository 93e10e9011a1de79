#pragma once

#include <type_traits>
#include <typeinfo>

namespace tavo::tracking {

// dynamic_cast to a final class, decided by the object's own type: a final class has no subclass, so a type
// comparison answers what the library's cast finds only by walking the bases, which the per-frame casts of
// detections and entities cannot afford.
template <typename Final, typename Base>
Final* exactCast(Base* object) {
  static_assert(std::is_final_v<std::remove_const_t<Final>>);
  if (object == nullptr || typeid(*object) != typeid(Final)) return nullptr;
  return static_cast<Final*>(object);
}

}  // namespace tavo::tracking
