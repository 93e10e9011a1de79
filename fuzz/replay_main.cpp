// A fuzz target as a plain program: feeds it every file of the folders (or files) it is given, and every start of
// each file, as a cut-short read would hand it over. A target that crashes or aborts on one of them ends this
// program the same way, so the test that runs it fails; an empty corpus fails too, since it would judge nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> inputsOf(const std::filesystem::path& place) {
  std::vector<std::filesystem::path> inputs;
  if (std::filesystem::is_directory(place)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(place)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
  } else if (std::filesystem::is_regular_file(place)) {
    inputs.push_back(place);
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

void feed(const std::vector<std::uint8_t>& bytes, std::size_t size) {
  // A copy of exactly the size handed over, so that a read past its end is one past an allocation.
  std::vector<std::uint8_t> input(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
  LLVMFuzzerTestOneInput(input.data(), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Longer inputs are replayed whole only: their starts are the fuzzer's business.
  constexpr std::size_t kLongestCut = 4096;
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& path : inputsOf(argv[i])) {
      std::ifstream in(path, std::ios::binary);
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::printf("%s (%zu bytes)\n", path.string().c_str(), bytes.size());
      std::fflush(stdout);
      const std::size_t firstCut = bytes.size() <= kLongestCut ? 0 : bytes.size();
      for (std::size_t size = firstCut; size <= bytes.size(); ++size) feed(bytes, size);
      ++replayed;
    }
  }
  if (replayed == 0) {
    std::fprintf(stderr, "no input found in the given corpus\n");
    return 1;
  }
  std::printf("replayed %zu inputs\n", replayed);
  return 0;
}
