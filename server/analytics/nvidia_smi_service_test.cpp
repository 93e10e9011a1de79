/*
 * Tests the masking and the value extraction on plain strings, and the probe itself against real
 * child processes. NvidiaSmiProbeTest writes a shell script named nvidia-smi into a scratch folder
 * and points the service at it, so the pipe, the time limits, the kill and the exit code are all
 * exercised for real. The script notes each start in a file and the callback collects the values
 * handed on; the tests compare these with the captured log.
 */
#include "analytics/nvidia_smi_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "devices/testing/log_capture.h"

namespace tavo::analytics {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened reads as empty text, so starts() is empty when the tool has never
// run.
std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(NvidiaSmiMaskingTest, ForeignProgramsBecomeProgramAndOurOwnStay) {
  // The last row has a process line without "Processes:" above it and so stays unmasked: the row
  // pattern counts only below that heading.
  const std::pair<std::string, std::string> cases[] = {
      {"Using notepad.exe now", "program now"},
      {"x|C:\\Program Files (x86)\\Game+1\\game_v2.EXE|y", "x|program|y"},
      {"a.exe b.exe|", "program|"},
      {"|C:\\TavoSuite\\lib\\ScenovaxServer-Runner.EXE|", "|C:\\TavoSuite\\lib\\ScenovaxServer-Runner.EXE|"},
      {"/opt/t/scenovaxstarter.exe", "/opt/t/scenovaxstarter.exe"},
      {"no programs at all", "no programs at all"},
      // Linux names carry no ".exe": the process rows' name cells are masked, padded to their width.
      {"| Processes: |\n|    0   N/A  N/A      5120      C   /usr/bin/python3     812MiB |",
       "| Processes: |\n|    0   N/A  N/A      5120      C   program              812MiB |"},
      {"| Processes: |\n|    0      77    G   /opt/t/lib/scenovaxServer-runner   N/A |",
       "| Processes: |\n|    0      77    G   /opt/t/lib/scenovaxServer-runner   N/A |"},
      {"|    0      77    G   /usr/bin/python3   N/A |", "|    0      77    G   /usr/bin/python3   N/A |"},
  };
  for (const auto& [report, masked] : cases) EXPECT_EQ(NvidiaSmiService::obfuscateNvidiaOutput(report), masked) << report;
}

TEST(NvidiaSmiMetadataTest, FirstMatchOfEachValueAndTheRestKept) {
  // Values no report below contains, so an expected "Old card" or "9.9" proves that the earlier
  // value was kept.
  const NvidiaInformation before{"Old card", "1.0", "9.9"};
  struct Case {
    std::string report;
    NvidiaInformation expected;
  };
  const Case cases[] = {
      {"| NVIDIA-SMI 551.86   Driver Version: 551.86         CUDA Version: 12.4     |\n"
       "|   0  NVIDIA GeForce RTX 4070      WDDM  |   00000000:01:00.0  On |\n"
       "|   1  NVIDIA T400      WDDM  |\n",
       {"NVIDIA GeForce RTX 4070", "551.86", "12.4"}},
      {"Driver Version:535.154.05 |", {"Old card", "535.154.05", "9.9"}},
      {"|   0  Tesla V100   |", before},
      {"", before},
  };
  for (const auto& c : cases) EXPECT_EQ(NvidiaSmiService::extractMetadata(c.report, before), c.expected) << c.report;
}

// A scratch folder with an "nvidia-smi" script that runs the fake with the test's flags and notes each start.
class NvidiaSmiProbeTest : public ::testing::Test {
 protected:
  NvidiaSmiProbeTest() {
    // Process id and test name keep test runs that go on side by side out of each other's folder.
    folder_ = fs::temp_directory_path() / ("tavo-nvidia-smi-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // A full path holds a "/", so the search path is not used and an nvidia-smi installed on the
    // machine is not run.
    options_.program = (folder_ / "nvidia-smi").string();
    options_.updateNvidiaInformation = [this](const std::string& card, const std::string& driver,
                                              const std::string& cuda) {
      std::lock_guard lock(mutex_);
      reported_.push_back({card, driver, cuda});
    };
  }
  ~NvidiaSmiProbeTest() override { fs::remove_all(folder_); }

  // `noteEnd`: the script outlives the fake to note its end; otherwise the fake replaces it, so a kill ends it.
  void tool(const std::string& flags, bool noteEnd = false) {
    auto script = folder_ / "nvidia-smi";
    auto starts = "'" + (folder_ / "starts").string() + "'";
    std::ofstream out(script);
    out << "#!/bin/sh\necho start >> " << starts << "\n";
    if (noteEnd) {
      out << TAVO_FAKE_NVIDIA_SMI << " " << flags << "\necho end >> " << starts << "\n";
    } else {
      out << "exec " << TAVO_FAKE_NVIDIA_SMI << " " << flags << "\n";
    }
    // Closed before anything runs it: the text must be written out, and Linux refuses to execute a
    // file that is still open for writing.
    out.close();
    fs::permissions(script, fs::perms::owner_all);
  }
  std::string starts() const { return readText(folder_ / "starts"); }
  std::vector<NvidiaInformation> reported() {
    std::lock_guard lock(mutex_);
    return reported_;
  }

  fs::path folder_;
  NvidiaSmiOptions options_;
  devices::testing::LogCapture log_;
  std::mutex mutex_;
  std::vector<NvidiaInformation> reported_;
};

TEST_F(NvidiaSmiProbeTest, AReportIsMaskedKeptAndItsValuesHandedOn) {
  tool("");
  NvidiaSmiService service(options_);
  auto output = service.getNvidiaSmiOutput();
  ASSERT_TRUE(output.has_value());
  // The report has passed through asLines(), which leaves no carriage return whichever line ends
  // the tool used.
  EXPECT_EQ(output->find('\r'), std::string::npos) << "lines end with \\n only";
  EXPECT_TRUE(output->ends_with("---+\n"));
  EXPECT_EQ(output->find("explorer.exe"), std::string::npos);
  EXPECT_EQ(output->find("python3"), std::string::npos);
  EXPECT_NE(output->find("ScenovaxStarter.exe"), std::string::npos);
  EXPECT_NE(output->find("/opt/tavosuite/lib/scenovaxServer-runner"), std::string::npos);
  EXPECT_EQ(reported(), (std::vector<NvidiaInformation>{{"NVIDIA GeForce RTX 4070", "551.86", "12.4"}}));
  EXPECT_TRUE(log_.contains("Running nvidia-smi"));
  EXPECT_TRUE(log_.contains("nvidia-smi output:\n"));

  // A later report without the CUDA line keeps the CUDA version; an error exit only warns.
  tool("--no-cuda --exit-code 1");
  service.update();
  EXPECT_EQ(service.information(), (NvidiaInformation{"NVIDIA GeForce RTX 4070", "551.86", "12.4"}));
  EXPECT_TRUE(log_.contains("nvidia-smi exited with error code 1"));
  // The callback ran for the second report too, although the tool ended with code 1.
  EXPECT_EQ(reported().size(), 2u);
}

TEST_F(NvidiaSmiProbeTest, WithoutTheToolProbingStopsForGood) {
  // No script has been written yet, so the start itself fails, and that is what switches probing
  // off.
  NvidiaSmiService service(options_);
  service.update();
  EXPECT_FALSE(service.enabled());
  EXPECT_EQ(log_.matching("Failed to run nvidia-smi. Disabling further attempts").size(), 1u);
  tool("");  // installed later: never started in this run
  // The script exists by now, but update() returns at once; no report was ever stored, so there is
  // none to return.
  EXPECT_EQ(service.getNvidiaSmiOutput(), std::nullopt);
  EXPECT_EQ(service.information(), NvidiaInformation{});
  EXPECT_TRUE(starts().empty());
  EXPECT_TRUE(reported().empty());
}

TEST_F(NvidiaSmiProbeTest, AToolThatDoesNotEndIsKilledAndItsReportStillUsed) {
  struct Case {
    std::string flags;
    std::string warning;
  };
  // The first tool ends its output, so the exit limit of 300 ms gets it killed. The second holds
  // the output open: reading gives up after 500 ms, then the exit limit runs as well, about 800 ms
  // in all.
  const Case cases[] = {
      {"--linger-ms 20000", "nvidia-smi did not complete within"},  // output closed, process stays
      {"--sleep-ms 20000", "nvidia-smi output did not end within"},  // output held open
  };
  options_.readLimit = 500ms;
  options_.exitLimit = 300ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    log_.clear();
    tool(c.flags);
    NvidiaSmiService service(options_);
    auto began = std::chrono::steady_clock::now();
    service.update();
    // Well below the 20 seconds the tool would stay, so the probe can only have ended by killing
    // it.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    EXPECT_TRUE(log_.contains(c.warning));
    // Reaching a limit does not discard the output that was read before it.
    EXPECT_EQ(service.information().card, "NVIDIA GeForce RTX 4070");
  }
}

TEST_F(NvidiaSmiProbeTest, OneToolAtATime) {
  // Each run notes its end as well, so two overlapping runs would show as two "start" lines in a
  // row.
  tool("--sleep-ms 200", true);
  NvidiaSmiService service(options_);
  std::thread other([&] { service.getNvidiaSmiOutput(); });
  service.getNvidiaSmiOutput();
  other.join();
  EXPECT_EQ(starts(), "start\nend\nstart\nend\n");
}

TEST_F(NvidiaSmiProbeTest, TheToolStartsWithTheSignalDefaultsTheServerChangedForItself) {
  // As the server has them: a closed pipe or a file-size limit answers an error there, but not in the tool.
  struct Ignored {
    int number;
    void (*before)(int);
  } ignored[] = {{SIGPIPE, nullptr}, {SIGXFSZ, nullptr}};
  // Ignored signals stay ignored across fork and exec, so without the reset at the spawn the tool
  // would inherit both.
  for (auto& signal : ignored) signal.before = std::signal(signal.number, SIG_IGN);
  auto script = folder_ / "nvidia-smi";
  // The script prints the signal masks of the process it runs in, which become the report the test
  // reads.
  std::ofstream(script) << "#!/bin/sh\ngrep -E '^Sig(Ign|Blk):' /proc/self/status\n";
  fs::permissions(script, fs::perms::owner_all);
  NvidiaSmiService service(options_);
  auto output = service.getNvidiaSmiOutput();
  // Put back before the first assertion, which may leave the test early and would otherwise leave
  // the signals ignored for later tests.
  for (const auto& signal : ignored) std::signal(signal.number, signal.before);
  ASSERT_TRUE(output.has_value());
  auto mask = [&](const std::string& name) {
    auto at = output->find(name + ":");
    // A missing line counts as all bits set, so the checks below fail instead of passing on absent
    // data.
    if (at == std::string::npos) return ~0ull;
    return std::stoull(output->substr(at + name.size() + 1), nullptr, 16);
  };
  for (int number : {SIGPIPE, SIGXFSZ}) {
    // Signal n is bit n - 1 of the hexadecimal mask: SIGPIPE, number 13, is bit 12, or 0x1000.
    EXPECT_EQ(mask("SigIgn") & (1ull << (number - 1)), 0u) << "signal " << number << " ignored:\n" << *output;
  }
  EXPECT_EQ(mask("SigBlk"), 0u) << *output;
}

}  // namespace
}  // namespace tavo::analytics
