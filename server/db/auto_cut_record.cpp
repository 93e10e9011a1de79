/*
 * Maps each cutting style to its default lock time.
 */
#include "db/auto_cut_record.h"

namespace tavo::db {

float getDefaultLockedTime(AutoCutStyle style) {
  switch (style) {
    case AutoCutStyle::GRANDPA:
      return 5.0F;
    case AutoCutStyle::BALANCED:
      return 4.0F;
    case AutoCutStyle::GAMER:
      return 3.0F;
  }
  // Reached only by values outside the enumeration.
  return 4.0F;
}

}  // namespace tavo::db
