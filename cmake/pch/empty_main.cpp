// Only here so that the targets that own the programs' precompiled headers have a unit to build them from.
int main() {
  return 0;
}
