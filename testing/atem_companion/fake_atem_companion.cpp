// Stands in for the ATEM companion program in tests: reads one command per line on standard input, records
// each line in the file named by FAKE_ATEM_RECORD and answers in the companion's line format on standard
// output. FAKE_ATEM_MODE: "die-once" exits after its first "connection: connected" across the runs that share
// the record file, "one-input" knows a single input, "stderr-flood" writes 1 MiB to standard error first, "deaf"
// never reads its standard input, as a companion that hangs, and "deaf-after-model" stops reading once it has
// answered "getModelInfo", as one that hangs after the driver has connected.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

int countLinesStartingWith(const std::string& file, const std::string& prefix) {
  std::ifstream in(file);
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

void answer(const std::string& line) {
  std::cout << line << '\n' << std::flush;
}

}  // namespace

int main() {
  const auto record = environment("FAKE_ATEM_RECORD");
  const auto mode = environment("FAKE_ATEM_MODE");
  std::cerr << "fake ATEM companion started" << std::endl;
  if (mode == "stderr-flood") {
    std::string chunk(1023, 'e');
    for (int i = 0; i < 1024; ++i) std::cerr << chunk << '\n';
    std::cerr << std::flush;
  }
  if (mode == "deaf") {
    for (;;) ::pause();
  }
  int program = 1;
  int preview = 2;
  for (std::string line; std::getline(std::cin, line);) {
    if (!record.empty()) {
      std::ofstream(record, std::ios::app) << line << '\n';
    }
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "connect") {
      answer("Hello from atem.js.");
      answer("connection: connected");
      if (mode == "die-once" && countLinesStartingWith(record, "connect ") == 1) return 3;
    } else if (command == "updateState") {
      answer("programs: 0 [" + std::to_string(program) + "]");
      answer("previews: 0 [" + std::to_string(preview) + "]");
    } else if (command == "getAvailableInputs") {
      if (mode == "one-input") {
        answer(R"(availableInputs: [{"id":1,"name":"Camera 1"}])");
      } else {
        answer(
            R"(availableInputs: [{"id":1,"name":"Camera 1"},{"id":2,"name":"Camera 2"},{"id":3,"name":"Camera 3"}])");
      }
    } else if (command == "getModelInfo") {
      answer(R"(getModelInfo: "ATEM Mini Pro" 1)");
      if (mode == "deaf-after-model") {
        for (;;) ::pause();
      }
    } else if (command == "changeProgramInput" || command == "changePreviewInput") {
      int input = 0;
      int me = 0;
      words >> input >> me;
      (command == "changeProgramInput" ? program : preview) = input;
      answer(std::string(command == "changeProgramInput" ? "programs: " : "previews: ") + std::to_string(me) +
             " [" + std::to_string(input) + "]");
    } else if (command == "setUpstreamKeyerOnAir") {
      std::string keyer, me, onAir;
      words >> keyer >> me >> onAir;
      answer("keyer onAir: " + keyer + " " + me + " " + onAir);
    } else if (command == "setRecording") {
      std::string on;
      words >> on;
      answer(std::string("getRecordingState: ") + (on == "true" ? "recording" : "idle"));
    } else if (command == "setStreaming") {
      std::string on;
      words >> on;
      answer(std::string("getStreamingState: ") + (on == "true" ? "streaming" : "idle"));
    } else if (command == "exit") {
      return 0;
    }
  }
  return 0;
}
