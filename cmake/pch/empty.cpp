// Only here so that the target that owns the shared precompiled header has a unit to build it from.
