// Only here so that the target that owns the tests' precompiled header has a unit to build it from.
int main() {
  return 0;
}
