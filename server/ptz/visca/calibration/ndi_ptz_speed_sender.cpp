/*
 * Finds one NDI source by part of its name and sends it pan-tilt speeds as metadata. The first
 * send() searches, opens a metadata-only receiver and drains what the source sends at the start;
 * later calls reuse that connection. One mutex covers connecting, sending and closing, and the
 * methods ending in Locked expect it to be held.
 */
#include "ptz/visca/calibration/ndi_ptz_speed_sender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/interruption.h"
#include "ptz/ptz_logger.h"
#include "ptz/speed_calibrator.h"

namespace tavo::ptz::visca {
namespace {

// Everything up to the space character counts as blank, control characters included. Comparing as
// unsigned char keeps the bytes of UTF-8 letters, and stopping the backward search at begin makes
// an all-blank text come out empty.
std::string trimmedText(const std::string& text) {
  auto blank = [](unsigned char c) { return c <= ' '; };
  auto begin = std::find_if_not(text.begin(), text.end(), blank);
  auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), blank).base();
  return std::string(begin, end);
}

// Changes A to Z only, whatever the locale; other bytes, such as those of accented letters, must
// match exactly.
std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

std::string needleOf(const std::optional<std::string>& text) {
  auto needle = trimmedText(text.value_or(""));
  if (needle.empty()) throw std::invalid_argument("NDI source name substring must not be blank");
  return needle;
}

// Six decimals without the locale: the integer and the fraction written apart.
std::string fixedSix(double value) {
  auto scaled = std::llround(value * 1'000'000.0);
  // The sign is written apart because an integer part of 0 would lose it: -0.5 becomes -500000 and
  // prints as "-0.500000". A value that rounds to zero gets no minus.
  bool negative = scaled < 0;
  auto magnitude = negative ? -scaled : scaled;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%lld.%06lld", negative ? "-" : "", magnitude / 1'000'000,
                magnitude % 1'000'000);
  return buffer;
}

}  // namespace

NdiPtzSpeedSender::NdiPtzSpeedSender(std::shared_ptr<ndi::NdiRuntime> runtime,
                                     const std::optional<std::string>& sourceNameSubstring)
    : runtime_(std::move(runtime)), needleText_(needleOf(sourceNameSubstring)) {}

NdiPtzSpeedSender::~NdiPtzSpeedSender() {
  close();
}

std::string NdiPtzSpeedSender::element(double panSpeed, double tiltSpeed) {
  return "<ntk_ptz_pan_tilt_speed pan_speed=\"" + fixedSix(panSpeed) + "\" tilt_speed=\"" + fixedSix(tiltSpeed) +
         "\"/>";
}

void NdiPtzSpeedSender::send(double panSpeed, double tiltSpeed) {
  // Held through the whole search and drain, so a close() from another thread waits until a first
  // send has finished connecting.
  std::lock_guard lock(mutex_);
  ensureConnectedLocked();
  auto text = element(panSpeed, tiltSpeed);
  ptzLogger().info("Sending %s", text);
  // A failed send throws but leaves the receiver in place, so the next call tries the same
  // connection again.
  if (!receiver_->sendMetadata(text)) throw CalibrationException("Sending NDI PTZ metadata command failed.");
}

void NdiPtzSpeedSender::close() {
  std::lock_guard lock(mutex_);
  closeLocked();
}

void NdiPtzSpeedSender::closeLocked() {
  receiver_.reset();
  finder_.reset();
}

void NdiPtzSpeedSender::ensureConnectedLocked() {
  if (finder_ && receiver_) return;
  closeLocked();  // a finder of a failed attempt goes with it
  if (!runtime_) throw ndi::NdiUnavailableError();
  runtime_->initialize();
  finder_ = runtime_->createFinder();
  if (!finder_) throw CalibrationException("Could not create NDI finder");
  try {
    auto source = findUniqueSource(*finder_);
    receiver_ = runtime_->createReceiver(source, {.colorFormat = ndi::ColorFormat::FASTEST,
                                                  .bandwidth = ndi::Bandwidth::METADATA_ONLY,
                                                  .allowVideoFields = false});
    if (!receiver_) throw CalibrationException("Could not create NDI receiver for " + source.name.value_or(""));
    drainStartupFrames();
  } catch (...) {
    closeLocked();
    throw;
  }
}

ndi::NdiSource NdiPtzSpeedSender::findUniqueSource(ndi::NdiFinder& finder) const {
  auto needle = lowerAscii(needleText_);
  // At most five waits of two seconds. A wait that reports nothing, or a list without a match,
  // goes on to the next round; a single match ends the search, and several fail at once instead of
  // picking one.
  for (int wait = 0; wait < kSearchWaits; ++wait) {
    core::throwIfInterrupted();
    if (!finder.waitForSources(kSearchWait)) continue;
    std::vector<ndi::NdiSource> matches;
    for (const auto& source : finder.currentSources()) {
      // Nameless sources are left out, so each entry in matches has a name for the error message
      // below.
      if (!source.name) continue;
      if (lowerAscii(trimmedText(*source.name)).find(needle) != std::string::npos) matches.push_back(source);
    }
    if (matches.size() == 1) return matches.front();
    if (matches.size() > 1) {
      std::string names;
      for (const auto& match : matches) names += (names.empty() ? "" : ", ") + *match.name;
      throw CalibrationException("NDI source substring '" + needleText_ + "' is ambiguous. Matches: [" + names + "]");
    }
  }
  throw CalibrationException("Could not find NDI source containing '" + needleText_ + "'");
}

void NdiPtzSpeedSender::drainStartupFrames() {
  ndi::CapturedSlots slots(*receiver_);
  auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
  // One second without a frame ends the drain. The limit is checked only after a frame has
  // arrived, so the drain can run up to one wait past its five seconds.
  while (slots.capture(false, true, kDrainWait) != static_cast<int>(ndi::FrameType::NONE)) {
    core::throwIfInterrupted();
    if (std::chrono::steady_clock::now() >= deadline) {
      ptzLogger().warn("NDI source '%s' kept sending; starting after %d s", needleText_,
                       static_cast<int>(kDrainLimit.count()));
      break;
    }
  }
}

}  // namespace tavo::ptz::visca
