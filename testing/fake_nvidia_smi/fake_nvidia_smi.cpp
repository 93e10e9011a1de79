// A stand-in for NVIDIA's nvidia-smi: prints a report of one GPU whose process table holds Windows programs and
// Linux processes, the server and the launcher among them.
//   --exit-code N   end with N (0)
//   --sleep-ms N    wait N ms before ending, output still open
//   --linger-ms N   close the output, then wait N ms before ending
//   --report FILE   print FILE instead of the built-in report
//   --no-cuda       leave the CUDA version out of the header
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string builtInReport(bool withCuda) {
  std::string cuda = withCuda ? "CUDA Version: 12.4     " : "                       ";
  return "Thu Dec 18 18:20:07 2026       \r\n"
         "+-----------------------------------------------------------------------------------------+\r\n"
         "| NVIDIA-SMI 551.86                 Driver Version: 551.86         " + cuda + "|\r\n"
         "|-----------------------------------------+------------------------+----------------------+\r\n"
         "| GPU  Name                     TCC/WDDM  | Bus-Id          Disp.A | Volatile Uncorr. ECC |\r\n"
         "|=========================================+========================+======================|\r\n"
         "|   0  NVIDIA GeForce RTX 4070      WDDM  |   00000000:01:00.0  On |                  N/A |\r\n"
         "+-----------------------------------------+------------------------+----------------------+\r\n"
         "\r\n"
         "+-----------------------------------------------------------------------------------------+\r\n"
         "| Processes:                                                                              |\r\n"
         "|  GPU   GI   CI        PID   Type   Process name                              GPU Memory |\r\n"
         "|=========================================================================================|\r\n"
         "|    0   N/A  N/A      1204    C+G   C:\\Windows\\explorer.exe                    N/A      |\r\n"
         "|    0   N/A  N/A      4711      C   ...\\TavoSuite\\lib\\scenovaxServer-runner.exe  N/A      |\r\n"
         "|    0   N/A  N/A      4712    C+G   C:\\Program Files\\TavoSuite\\ScenovaxStarter.exe N/A     |\r\n"
         "|    0   N/A  N/A      5120      C   /usr/bin/python3                              812MiB |\r\n"
         "|    0   N/A  N/A      5121      G   /opt/tavosuite/lib/scenovaxServer-runner     1024MiB |\r\n"
         "+-----------------------------------------------------------------------------------------+\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  int exitCode = 0;
  int sleepMs = 0;
  int lingerMs = 0;
  bool withCuda = true;
  std::string reportFile;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string("0"); };
    if (flag == "--exit-code") exitCode = std::stoi(next());
    else if (flag == "--sleep-ms") sleepMs = std::stoi(next());
    else if (flag == "--linger-ms") lingerMs = std::stoi(next());
    else if (flag == "--report") reportFile = next();
    else if (flag == "--no-cuda") withCuda = false;
  }
  std::string report = builtInReport(withCuda);
  if (!reportFile.empty()) {
    std::ifstream in(reportFile);
    std::stringstream text;
    text << in.rdbuf();
    report = text.str();
  }
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
  if (lingerMs > 0) {
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    std::this_thread::sleep_for(std::chrono::milliseconds(lingerMs));
  }
  return exitCode;
}
